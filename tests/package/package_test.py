"""scripts/package: the zip holds exactly what a Windows user needs from the
output folder, whatever else the folder holds, and a folder that lacks a
needed file gives an error and no zip.

DEVOZORE_BUILD_DIR names the windows build whose output folder is packed."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
PACKAGE = os.path.join(REPO, 'scripts', 'package')
BUILD = os.environ.get('DEVOZORE_BUILD_DIR', '')

with open(os.path.join(REPO, 'CMakeLists.txt'), encoding='utf-8') as top:
    VERSION = re.search(r'project\(devozore VERSION ([0-9.]+)', top.read()).group(1)
TOP = 'devozore-%s/' % VERSION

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

# Files that appear in an output folder that has been used, and never ship.
LEFTOVERS = [
    'service/requests.jsonl',
    'service/control.txt',
    'libui_engine.dll.a',
    'runner_shell_test.exe',
    'devozore.log',
    'wineprefix-run/drive_c/windows/win.ini',
    'data/ui_assets/../notes.tmp',
]


def package(build):
    return subprocess.run([PACKAGE, '--no-build', build], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def zip_names(path):
    with zipfile.ZipFile(path) as archive:
        return sorted(archive.namelist())


@unittest.skipUnless(os.path.isfile(os.path.join(BUILD, 'out', 'devozore.exe')),
                     'DEVOZORE_BUILD_DIR holds no built output folder')
class PackageTest(unittest.TestCase):
    def copy_of_output(self):
        """A build folder of its own holding a copy of the output folder."""
        build = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, build)
        shutil.copytree(os.path.join(BUILD, 'out'), os.path.join(build, 'out'))
        for leftover in ('service/requests.jsonl', 'service/control.txt'):
            path = os.path.join(build, 'out', leftover)
            if os.path.exists(path):
                os.remove(path)
        return build

    def test_the_build_output_packs_to_exactly_the_shipped_files(self):
        result = package(BUILD)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        zip_path = os.path.join(BUILD, 'devozore-%s.zip' % VERSION)
        self.assertEqual(zip_names(zip_path), EXPECTED)
        listing = result.stdout.decode()
        for name in EXPECTED:
            self.assertIn(name, listing)
        with zipfile.ZipFile(zip_path) as archive:
            self.assertIsNone(archive.testzip())
            with open(os.path.join(BUILD, 'out', 'devozore.exe'), 'rb') as exe:
                self.assertEqual(archive.read(TOP + 'devozore.exe'), exe.read())

    def test_leftovers_in_the_output_folder_stay_out(self):
        build = self.copy_of_output()
        for leftover in LEFTOVERS:
            path = os.path.normpath(os.path.join(build, 'out', leftover))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as file:
                file.write('not shipped\n')
        result = package(build)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(zip_names(os.path.join(build, 'devozore-%s.zip' % VERSION)),
                         EXPECTED)

    def test_a_missing_file_is_an_error_and_writes_no_zip(self):
        cases = [
            ('devozore.exe', 'devozore.exe'),
            ('tray_plugin.dll', 'tray_plugin.dll'),
            ('data/icudtl.dat', 'data/icudtl.dat'),
            ('data/ui_assets', 'data/ui_assets/'),
            ('service/install_service.bat', 'service/install_service.bat'),
        ]
        for removed, named in cases:
            with self.subTest(removed=removed):
                build = self.copy_of_output()
                path = os.path.join(build, 'out', removed)
                if os.path.isdir(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)
                result = package(build)
                self.assertEqual(result.returncode, 1)
                self.assertIn(named, result.stderr.decode())
                self.assertEqual([f for f in os.listdir(build) if f != 'out'], [])


if __name__ == '__main__':
    unittest.main()
