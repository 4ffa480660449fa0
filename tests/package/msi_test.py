"""The installer (scripts/package's devozore-<version>.msi) under Wine, in a
Wine prefix of its own: a quiet install puts the files, the Start-menu
shortcut and the uninstall entry in place; the installed devozore.exe starts
and shows its window; a newer installer replaces the older version, also
while the program runs, and an older one does not install over a newer; a
quiet uninstall removes the files, the shortcut, the entry and the service
"DevozORE", also while the program runs. Install and uninstall end a running
devozore.exe first: through the installed program's quit flag, which lets it
stop the tunnel, where the installation records that its program knows the
flag, and with taskkill otherwise. AUTOSTART=1 adds a sign-in start, which an
upgrade keeps and uninstall removes.

DEVOZORE_BUILD_DIR names the windows build whose output folder is packed;
DEVOZORE_WINEPREFIX the prefix, made anew for each run."""

import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile

from harness import e2e
from harness.driver import Session
from harness.packages import BUILD, EXPECTED, TOP, VERSION, package
from harness.paths import REPO, SCRIPTS
from harness.port_lock import SERVICE_PORT, PortLock
from harness.service_recorder import ServiceRecorder
from harness.start_up_checks import check_started_up

PREFIX = os.environ.get('DEVOZORE_WINEPREFIX') or os.path.join(BUILD, 'wineprefix-msi')
ENV = dict(os.environ, DEVOZORE_WINEPREFIX=PREFIX)
DRIVE_C = os.path.join(PREFIX, 'drive_c')
INSTALLED = os.path.join(DRIVE_C, 'Program Files', 'Devozore')
INSTALLED_EXE = os.path.join(INSTALLED, 'devozore.exe')
INSTALLED_WINDOWS_EXE = r'C:\Program Files\Devozore\devozore.exe'
SHIPPED = sorted(name[len(TOP):] for name in EXPECTED)
NEWER = '.'.join(VERSION.split('.')[:2] + [str(int(VERSION.split('.')[2]) + 1)])
ICON = os.path.join(REPO, 'runner', 'resources', 'app_icon.ico')
UNINSTALL_KEY = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
PRODUCTS_KEY = r'HKLM\Software\Classes\Installer\Products'
RUN_KEY = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
RUN_DATA = r'"C:\Program Files\Devozore\devozore.exe" --hidden'
# An install folder given on the command line, which the installer ignores.
ELSEWHERE = r'C:\elsewhere'
ELSEWHERE_PROPERTY = 'INSTALLDIR=' + ELSEWHERE
# Where an installation records a program that knows the quit flag.
PROGRAM_KEY = r'HKLM\Software\Devozore'
# Windows puts a per-machine shortcut in the common Start menu; Wine's
# msiexec puts it in the installing user's.
SHORTCUT_FOLDERS = [
    os.path.join(DRIVE_C, 'ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs'),
    os.path.join(DRIVE_C, 'users', os.environ.get('USER') or 'root', 'AppData', 'Roaming',
                 'Microsoft', 'Windows', 'Start Menu', 'Programs'),
]
ERROR_INSTALL_FAILURE = 1603

packages = None  # the temporary build folder holding both installers


def wine(*args, timeout=300):
    """Runs a Windows program in the prefix: (exit code, its output)."""
    return e2e.wine(PREFIX, *args, timeout=timeout)


def end_wineserver():
    subprocess.run(['bash', '-c', 'source "$1" && "$WINESERVER" -k', '-',
                    os.path.join(SCRIPTS, 'wine-env')], env=ENV,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def setUpModule():
    global packages
    if not os.path.isfile(os.path.join(BUILD, 'out', 'devozore.exe')):
        raise RuntimeError('DEVOZORE_BUILD_DIR holds no built output folder: %r' % BUILD)
    if os.path.isdir(PREFIX):
        end_wineserver()
        shutil.rmtree(PREFIX)
    packages = tempfile.mkdtemp()
    shutil.copytree(os.path.join(BUILD, 'out'), os.path.join(packages, 'out'))
    for version in (VERSION, NEWER):
        result = package(packages, '--version', version)
        if result.returncode != 0:
            raise RuntimeError('scripts/package failed: %s' % result.stderr.decode())
    wine('cmd', '/c', 'exit 0')  # makes the prefix
    for version in (VERSION, NEWER):
        shutil.copy(msi_path(version), DRIVE_C)


def tearDownModule():
    end_wineserver()
    if packages:
        shutil.rmtree(packages)


def msi_path(version):
    return os.path.join(packages, 'devozore-%s.msi' % version)


def msiexec(action, version, *properties):
    """Runs msiexec quietly on the installer of `version` with `properties`
    (NAME=VALUE) and returns its exit code, read through cmd: wine cuts exit
    codes to 8 bits."""
    command = r'start /wait msiexec %s C:\devozore-%s.msi /qn %s & echo %%ERRORLEVEL%%'
    _, output = wine('cmd', '/c', command % (action, version, ' '.join(properties)))
    return int(output.split()[-1])


def registry(key, *query):
    """{key: {value name: value}} of what `reg query key` lists with the
    options `query` (by default /s: everything under `key`)."""
    code, output = wine('reg', 'query', key, *(query or ('/s',)))
    found = {}
    values = None
    for line in output.splitlines():
        if line.startswith('HKEY_'):
            values = found.setdefault(line.strip(), {})
        elif values is not None and line.startswith('    '):
            parts = line.strip().split('    ', 2)
            values[parts[0]] = parts[2] if len(parts) == 3 else ''
    return found


def registry_value(key, name):
    """The data of value `name` under `key`, None when there is none."""
    found = [values[name] for values in registry(key, '/v', name).values() if name in values]
    return found[0] if found else None


def devozore_entries(key, name_value):
    return {k: v for k, v in registry(key).items() if v.get(name_value) == 'Devozore'}


def linux_path(windows_path):
    assert windows_path[:3].upper() == 'C:\\', windows_path
    return os.path.join(DRIVE_C, *windows_path[3:].split('\\'))


def shortcuts():
    return [path for path in (os.path.join(folder, 'Devozore.lnk') for folder in SHORTCUT_FOLDERS)
            if os.path.exists(path)]


def read_shortcut(path):
    """Target, working folder and icon location of a shell link (.lnk)."""
    with open(path, 'rb') as link:
        data = link.read()
    flags = struct.unpack_from('<I', data, 20)[0]
    at = 76
    if flags & 0x1:  # an item ID list
        at += 2 + struct.unpack_from('<H', data, at)[0]
    fields = {}
    if flags & 0x2:  # link info, with the target's local path
        size, _, _, _, path_at = struct.unpack_from('<5I', data, at)
        start = at + path_at
        fields['target'] = data[start:data.index(b'\0', start)].decode('latin-1')
        at += size
    for bit, name in [(0x4, 'name'), (0x8, 'relative'), (0x10, 'working_dir'),
                      (0x20, 'arguments'), (0x40, 'icon')]:
        if flags & bit:
            count = struct.unpack_from('<H', data, at)[0]
            width = 2 if flags & 0x80 else 1
            text = data[at + 2:at + 2 + count * width]
            # Wine counts the terminating null in the length.
            fields[name] = text.decode('utf-16-le' if width == 2 else 'latin-1').rstrip('\0')
            at += 2 + count * width
    return fields


def installed_files():
    found = []
    for folder, _, files in os.walk(INSTALLED):
        found += [os.path.relpath(os.path.join(folder, f), INSTALLED).replace(os.sep, '/')
                  for f in files]
    return sorted(found)


def service_state():
    """sc's exit code and the state it reports for "DevozORE"."""
    code, output = wine('sc', 'query', 'DevozORE')
    states = [line.split()[-1] for line in output.splitlines()
              if line.strip().startswith('STATE')]
    return code, states[0] if states else ''


def port_open():
    try:
        socket.create_connection(('127.0.0.1', SERVICE_PORT), timeout=5).close()
        return True
    except OSError:
        return False


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.remove_every_version()
        self.addCleanup(self.remove_every_version)

    def remove_every_version(self):
        for key in devozore_entries(UNINSTALL_KEY, 'DisplayName'):
            wine('cmd', '/c', 'start /wait msiexec /x %s /qn' % key.rsplit('\\', 1)[1])

    def assertInstalled(self, version):
        self.assertEqual(installed_files(), SHIPPED)
        entries = list(devozore_entries(UNINSTALL_KEY, 'DisplayName').items())
        self.assertEqual(len(entries), 1, entries)
        key, entry = entries[0]
        product_code = key.rsplit('\\', 1)[1]
        self.assertEqual((entry['DisplayVersion'], entry['Publisher']), (version, 'Devozore'))
        self.assertEqual(entry['UninstallString'], 'MsiExec.exe /X' + product_code)
        self.assertEqual(entry['InstallLocation'], 'C:\\Program Files\\Devozore\\')
        return product_code

    def assertRemoved(self, may_stay=()):
        if may_stay:
            self.assertLessEqual(set(installed_files()), set(may_stay))
        else:
            self.assertFalse(os.path.exists(INSTALLED), installed_files())
        self.assertEqual(shortcuts(), [])
        self.assertEqual(devozore_entries(UNINSTALL_KEY, 'DisplayName'), {})
        self.assertEqual(devozore_entries(PRODUCTS_KEY, 'ProductName'), {})
        self.assertEqual(registry(PROGRAM_KEY), {})
        self.assertIsNone(registry_value(RUN_KEY, 'Devozore'))

    def start_installed(self):
        session = Session(INSTALLED_EXE, env={'DEVOZORE_WINEPREFIX': PREFIX})
        self.addCleanup(session.close)
        window = check_started_up(self, session, session.wait_for('hello'),
                                  'UI_HOST_WIN32_WINDOW', '')
        self.assertTrue(window['visible'])
        return session

    def test_install_puts_files_shortcut_and_entry_in_place_and_uninstall_removes_them(self):
        # The install folder is the installer's own: a folder given on the
        # command line, where users could write, is not taken.
        self.assertEqual(msiexec('/i', VERSION, ELSEWHERE_PROPERTY), 0)
        self.assertFalse(os.path.exists(linux_path(ELSEWHERE)))
        self.assertInstalled(VERSION)
        self.assertEqual(registry_value(PROGRAM_KEY, 'Program'), INSTALLED_WINDOWS_EXE)
        with zipfile.ZipFile(os.path.join(packages, 'devozore-%s.zip' % VERSION)) as archive:
            for name in SHIPPED:
                with self.subTest(name=name), open(os.path.join(INSTALLED, name), 'rb') as f:
                    self.assertEqual(f.read(), archive.read(TOP + name))
        with open(ICON, 'rb') as f:
            icon = f.read()
        (product,) = devozore_entries(PRODUCTS_KEY, 'ProductName').values()
        with open(linux_path(product['ProductIcon']), 'rb') as f:
            self.assertEqual(f.read(), icon)
        (link,) = shortcuts()
        fields = read_shortcut(link)
        self.assertEqual(fields['target'], INSTALLED_WINDOWS_EXE)
        self.assertEqual(fields['working_dir'], 'C:\\Program Files\\Devozore\\')
        with open(linux_path(fields['icon']), 'rb') as f:
            self.assertEqual(f.read(), icon)

        self.assertEqual(msiexec('/x', VERSION), 0)
        self.assertRemoved()
        self.assertFalse(os.path.exists(linux_path(product['ProductIcon'])))

    def test_the_installed_program_runs_and_a_newer_version_replaces_it_while_it_runs(self):
        service = ServiceRecorder()
        self.addCleanup(service.close)
        self.assertEqual(msiexec('/i', VERSION), 0)
        older_code = self.assertInstalled(VERSION)
        running = self.start_installed()
        self.assertEqual(service.paths(), [('POST', '/stop')])

        self.assertEqual(msiexec('/i', NEWER), 0)
        running.wait_exit(60)
        # The start-up's stop request, and the teardown's: the older
        # installation's program ended its instance through the quit flag.
        self.assertEqual(service.paths(), [('POST', '/stop')] * 2)
        self.assertNotEqual(self.assertInstalled(NEWER), older_code)
        self.assertEqual(len(shortcuts()), 1)
        newer = self.start_installed()

        # An older version does not go over a newer one, and refuses before it
        # ends the running program.
        self.assertEqual(msiexec('/i', VERSION), ERROR_INSTALL_FAILURE)
        self.assertInstalled(NEWER)
        self.assertIsNone(newer.proc.poll())
        self.assertEqual(service.paths(), [('POST', '/stop')] * 3)

    def test_uninstall_and_upgrade_end_the_running_program_through_its_quit_flag_where_it_knows_it(self):
        # An installation made by an older installer records no program: its
        # devozore.exe would take the quit flag for a plain launch (and start
        # the program, holding up the installer). It gets taskkill alone, which
        # lets the instance send no stop request of its own.
        cases = [
            # name, msiexec action and version, the installation records its
            # program, stop requests the service sees (start-up's, teardown's)
            ('uninstall', '/x', VERSION, True, 2),
            ('uninstall of an older installation', '/x', VERSION, False, 1),
            ('upgrade of an older installation', '/i', NEWER, False, 1),
        ]
        for name, action, version, records_program, stops in cases:
            with self.subTest(name), ServiceRecorder() as service:
                self.remove_every_version()
                self.assertEqual(msiexec('/i', VERSION), 0)
                if not records_program:
                    code, output = wine('reg', 'delete', PROGRAM_KEY, '/v', 'Program', '/f')
                    self.assertEqual(code, 0, output)
                running = self.start_installed()
                self.assertEqual(msiexec(action, version), 0)
                running.wait_exit(60)
                self.assertEqual(service.paths(), [('POST', '/stop')] * stops)
                if action == '/x':
                    self.assertRemoved()
                else:
                    self.assertInstalled(version)

    def test_sign_in_start_is_opt_in_kept_by_an_upgrade_and_removed_by_uninstall(self):
        cases = [
            # name, properties of the install, of an upgrade (None: no
            # upgrade), whether the Run value is there then
            ('not asked for', [], None, False),
            ('asked for', ['AUTOSTART=1', ELSEWHERE_PROPERTY], None, True),
            ('kept by an upgrade', ['AUTOSTART=1'], [], True),
            ('kept off by an upgrade', [], [], False),
            ('ended by AUTOSTART=0 at an upgrade', ['AUTOSTART=1'], ['AUTOSTART=0'], False),
            ('started by AUTOSTART=1 at an upgrade', [], ['AUTOSTART=1'], True),
        ]
        for name, install, upgrade, run in cases:
            with self.subTest(name):
                self.remove_every_version()
                steps = [(VERSION, install)] + ([(NEWER, upgrade)] if upgrade is not None else [])
                for version, properties in steps:
                    self.assertEqual(msiexec('/i', version, *properties), 0)
                self.assertInstalled(version)
                self.assertEqual(registry_value(RUN_KEY, 'Devozore'), RUN_DATA if run else None)
                self.assertEqual(msiexec('/x', version), 0)
                self.assertRemoved()

    def test_uninstall_leaves_the_service_of_another_copy_alone(self):
        lock = PortLock()
        self.addCleanup(lock.release)
        self.addCleanup(wine, 'sc', 'delete', 'DevozORE')
        self.assertEqual(msiexec('/i', VERSION), 0)
        other = r'C:\portable devozore\service\devozore_service.exe'
        code, output = wine('sc', 'create', 'DevozORE', 'binPath=', '"%s"' % other,
                            'start=', 'demand')
        self.assertEqual(code, 0, output)
        self.assertEqual(msiexec('/x', VERSION), 0)
        self.assertEqual(service_state(), (0, 'STOPPED'))
        self.assertRemoved()

    def test_uninstall_stops_and_removes_the_service_of_the_installation(self):
        lock = PortLock()
        self.addCleanup(lock.release)
        self.addCleanup(wine, 'sc', 'delete', 'DevozORE')
        self.addCleanup(wine, 'sc', 'stop', 'DevozORE')
        service_exe = r'C:\Program Files\Devozore\service\devozore_service.exe'
        cases = [
            # The service as the program sets it up: registered and running.
            ('running', ['cmd', '/c', r'C:\Program Files\Devozore\service\install_service.bat'],
             'RUNNING'),
            ('stopped', ['sc', 'create', 'DevozORE', 'binPath=', service_exe, 'start=', 'demand'],
             'STOPPED'),
        ]
        for name, register, state in cases:
            with self.subTest(name):
                self.assertEqual(msiexec('/i', VERSION), 0)
                code, output = wine(*register)
                self.assertEqual(code, 0, output)
                self.assertEqual(service_state(), (0, state))
                self.assertEqual(port_open(), state == 'RUNNING')

                self.assertEqual(msiexec('/x', VERSION), 0)
                self.assertEqual(service_state()[0], 1)  # Wine's sc: 1 for a missing service
                deadline = time.monotonic() + 30
                while port_open():
                    self.assertLess(time.monotonic(), deadline, 'the service still answers')
                    time.sleep(0.2)
                if state == 'RUNNING':
                    # Windows waits for the service to stop before it removes files;
                    # Wine's msiexec does not (it ignores ServiceControl's Wait), so
                    # the service program may still hold its file at that moment.
                    self.assertRemoved(may_stay=['service/devozore_service.exe'])
                    shutil.rmtree(INSTALLED, ignore_errors=True)
                self.assertRemoved()

if __name__ == '__main__':
    unittest.main()
