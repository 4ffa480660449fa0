"""scripts/package: the zip holds exactly what a Windows user needs from the
output folder, whatever else the folder holds, with the executables and DLLs
stripped; the installer is written beside it; a folder that lacks a needed
file gives an error and neither file. With a certificate every shipped binary
and the installer carry a SHA-256 signature without a timestamp that
osslsigncode verifies; without one nothing is signed and the script says so.
(msi_test.py installs the installer under Wine.)

DEVOZORE_BUILD_DIR names the windows build whose output folder is packed."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from harness.paths import REPO, SCRIPTS

PACKAGE = os.path.join(SCRIPTS, 'package')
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


BINARIES = [name for name in EXPECTED if name.endswith(('.exe', '.dll'))]
UNSIGNED_LINE = ('package: DEVOZORE_SIGN_PFX is not set: '
                 'the binaries and the installer are not signed')
OLE_MAGIC = bytes.fromhex('d0cf11e0a1b11ae1')  # an MSI is an OLE compound file


def package(build, *args, env=None):
    full_env = {k: v for k, v in os.environ.items() if not k.startswith('DEVOZORE_SIGN_')}
    full_env.update(env or {})
    return subprocess.run([PACKAGE, '--no-build'] + list(args) + [build], env=full_env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def coff_symbols(data):
    """(PointerToSymbolTable, NumberOfSymbols) of a PE image's COFF header:
    both 0 once the image is stripped."""
    pe = struct.unpack_from('<I', data, 0x3c)[0]
    assert data[pe:pe + 4] == b'PE\0\0', 'not a PE image'
    return struct.unpack_from('<II', data, pe + 12)


def make_certificate(folder, password):
    """A throwaway self-signed code-signing certificate: (PFX path, PEM path)."""
    key, pem, pfx = (os.path.join(folder, name) for name in ('key.pem', 'cert.pem', 'cert.pfx'))
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
                    '-subj', '/CN=Devozore test signing', '-addext',
                    'extendedKeyUsage=codeSigning', '-keyout', key, '-out', pem],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    subprocess.run(['openssl', 'pkcs12', '-export', '-inkey', key, '-in', pem, '-out', pfx,
                    '-passout', 'pass:' + password],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return pfx, pem


def signable_files(build):
    """The shipped binaries, unpacked from BUILD's zip, and BUILD's installer."""
    unpacked = os.path.join(build, 'unpacked')
    with zipfile.ZipFile(os.path.join(build, 'devozore-%s.zip' % VERSION)) as archive:
        archive.extractall(unpacked)
    return [os.path.join(unpacked, name) for name in BINARIES] + [
        os.path.join(build, 'devozore-%s.msi' % VERSION)]


def verify(path, ca_file=None):
    command = ['osslsigncode', 'verify', '-in', path]
    if ca_file:
        command[2:2] = ['-CAfile', ca_file]
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=120)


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
            for name in BINARIES:
                with self.subTest(name=name):
                    packed = archive.read(name)
                    with open(os.path.join(BUILD, 'out', name[len(TOP):]), 'rb') as built:
                        built = built.read()
                    # The output folder keeps its symbols; the packed copy has none.
                    self.assertGreater(coff_symbols(built)[1], 0)
                    self.assertEqual(coff_symbols(packed), (0, 0))
                    self.assertLess(len(packed), len(built))
        with open(os.path.join(BUILD, 'devozore-%s.msi' % VERSION), 'rb') as msi:
            self.assertEqual(msi.read(8), OLE_MAGIC)

    def test_without_a_certificate_nothing_is_signed_and_the_script_says_so(self):
        build = self.copy_of_output()
        result = package(build, env={'DEVOZORE_SIGN_PASSWORD': 'unused'})
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual([line for line in result.stdout.decode().splitlines()
                          if 'sign' in line], [UNSIGNED_LINE])
        for path in signable_files(build):
            with self.subTest(path=os.path.relpath(path, build)):
                check = verify(path)
                self.assertNotEqual(check.returncode, 0)
                self.assertRegex(check.stdout, b'(No signature found|MSI file has no signature)')

    def test_with_a_certificate_every_binary_and_the_installer_verify(self):
        build = self.copy_of_output()
        password = 'pass word "1"'
        pfx, pem = make_certificate(build, password)
        result = package(build, env={'DEVOZORE_SIGN_PFX': pfx,
                                     'DEVOZORE_SIGN_PASSWORD': password})
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertIn('package: signed with ' + pfx, result.stdout.decode())
        self.assertNotIn(UNSIGNED_LINE, result.stdout.decode())
        for path in signable_files(build):
            with self.subTest(path=os.path.relpath(path, build)):
                check = verify(path, pem)
                report = check.stdout.decode()
                self.assertEqual(check.returncode, 0, report)
                self.assertIn('Signature verification: ok', report)
                self.assertIn('Subject: /CN=Devozore test signing', report)
                self.assertRegex(report, r'Message digest algorithm\s*: SHA256')
                self.assertIn('Timestamp is not available', report)
                if not path.endswith('.msi'):
                    with open(path, 'rb') as binary:
                        self.assertEqual(coff_symbols(binary.read()), (0, 0))
        # The output folder is left as it was built.
        self.assertNotEqual(verify(os.path.join(build, 'out', 'devozore.exe')).returncode, 0)

    def test_a_certificate_that_cannot_sign_writes_nothing(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        pfx, _ = make_certificate(folder, 'right')
        cases = [
            ('wrong password', {'DEVOZORE_SIGN_PFX': pfx, 'DEVOZORE_SIGN_PASSWORD': 'wrong'},
             'package: signing devozore.exe failed'),
            ('no password', {'DEVOZORE_SIGN_PFX': pfx}, 'package: signing devozore.exe failed'),
            ('missing file', {'DEVOZORE_SIGN_PFX': pfx + '.missing'},
             'package: DEVOZORE_SIGN_PFX: no file ' + pfx + '.missing'),
        ]
        for name, env, message in cases:
            with self.subTest(name):
                build = self.copy_of_output()
                result = package(build, env=env)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr.decode())
                self.assertEqual(os.listdir(build), ['out'])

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

    def test_a_version_other_than_x_y_z_is_refused(self):
        for version in ['2.3', '2.3.1.121', '2.3.x', '']:
            with self.subTest(version=version):
                build = self.copy_of_output()
                result = package(build, '--version', version)
                self.assertEqual(result.returncode, 1)
                self.assertIn('is not X.Y.Z', result.stderr.decode())
                self.assertEqual(os.listdir(build), ['out'])


if __name__ == '__main__':
    unittest.main()
