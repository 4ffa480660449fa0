"""What the tests of the user's packages (tests/package) share: the build
folder they pack (DEVOZORE_BUILD_DIR), the project's version, the files each
package holds, and the call of scripts/package."""

import os
import re
import subprocess

from harness.paths import REPO, SCRIPTS

PACKAGE = os.path.join(SCRIPTS, 'package')
BUILD = os.environ.get('DEVOZORE_BUILD_DIR', '')

with open(os.path.join(REPO, 'CMakeLists.txt'), encoding='utf-8') as top:
    VERSION = re.search(r'project\(devozore VERSION ([0-9.]+)', top.read()).group(1)
TOP = 'devozore-%s/' % VERSION
DEBUG_TOP = 'devozore-%s-debug/' % VERSION

EXPECTED = sorted(TOP + name for name in [
    'devozore.exe',
    'ui_engine.dll',
    'file_picker_plugin.dll',
    'permissions_plugin.dll',
    'share_plugin.dll',
    'tray_plugin.dll',
    'link_opener_plugin.dll',
    'data/app.so',
    'data/icudtl.dat',
    'data/vpn_params.txt',
    'data/ui_assets/README.txt',
    'service/install_service.bat',
    'service/devozore_service.exe',
    'service/cncidr.dat',
    'service/cndomain.dat',
])


def package(build, *args, env=None, script=PACKAGE):
    """Runs SCRIPT (scripts/package) on BUILD with no signing settings and no
    SOURCE_DATE_EPOCH of the caller's, then those of ENV."""
    full_env = {k: v for k, v in os.environ.items()
                if k != 'SOURCE_DATE_EPOCH' and not k.startswith('DEVOZORE_SIGN_')}
    full_env.update(env or {})
    return subprocess.run([script, '--no-build'] + list(args) + [build], env=full_env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
