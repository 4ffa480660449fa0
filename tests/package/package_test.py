"""scripts/package: the zip holds exactly what a Windows user needs from the
output folder, whatever else the folder holds, with the executables and DLLs
stripped and hardened; the installer and SHA256SUMS are written beside it; a
folder that lacks a needed file gives an error and no file. The debug
archive holds each binary's debug file, of the same build id, with its unwind
tables and without its code, and each packed binary names its debug file. With a
certificate every shipped binary and the installer carry a SHA-256 signature
without a timestamp that osslsigncode verifies; without one nothing is signed
and the script says so. The same output folder packs to the same bytes in
another folder and later, signed or not; the times in the packages are
SOURCE_DATE_EPOCH; the installer's product code follows the version and its
package code what it is made of. (msi_test.py installs the installer under
Wine.)

DEVOZORE_BUILD_DIR names the windows build whose output folder is packed."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

from harness import pe_image
from harness.packages import BUILD, DEBUG_TOP, EXPECTED, PACKAGE, TOP, VERSION, package
from harness.paths import REPO, SCRIPTS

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


def coff_symbols(data):
    """NumberOfSymbols of a PE image's COFF header: 0 once the image is
    stripped. (The packed copies keep a string table, for the long name of
    their .gnu_debuglink section.)"""
    return pe_image.PeImage(data).symbol_count


# The optional header's DllCharacteristics that every shipped binary has:
# address space layout randomisation (with 64-bit addresses) and
# no execution from data pages.
HARDENING_FLAGS = [('HIGH_ENTROPY_VA', 0x20), ('DYNAMIC_BASE', 0x40), ('NX_COMPAT', 0x100)]
SCN_MEM_EXECUTE, SCN_MEM_WRITE = 0x20000000, 0x80000000


def hardening_faults(data):
    """What a PE image lacks of the hardening flags, and its sections that are
    both writable and executable."""
    image = pe_image.PeImage(data)
    faults = [name for name, flag in HARDENING_FLAGS if not image.dll_characteristics & flag]
    for section in image.sections:
        if section.characteristics & SCN_MEM_WRITE and section.characteristics & SCN_MEM_EXECUTE:
            faults.append('writable and executable ' + section.name)
    return faults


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


def verify(path, ca_file=None, at=None):
    """osslsigncode's verdict on PATH's signature, now or at the Unix time AT."""
    command = ['osslsigncode', 'verify', '-in', path]
    if ca_file:
        command[2:2] = ['-CAfile', ca_file]
    if at is not None:
        command[2:2] = ['-time', str(at)]
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=120)


def zip_names(path):
    with zipfile.ZipFile(path) as archive:
        return sorted(archive.namelist())


def zip_members(path):
    """{name: bytes} of every file in the zip at PATH."""
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


PACKAGES = ['devozore-%s.zip' % VERSION, 'devozore-%s.msi' % VERSION,
            'devozore-%s-debug.zip' % VERSION, 'SHA256SUMS']


def packages(build, version=VERSION):
    """{file name: bytes} of the packages that BUILD holds."""
    found = {}
    for name in PACKAGES:
        with open(os.path.join(build, name.replace(VERSION, version)), 'rb') as file:
            found[name] = file.read()
    return found


def msiinfo(*args):
    return subprocess.run(['msiinfo'] + list(args), check=True, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60, env=dict(os.environ, TZ='UTC')).stdout.decode()


def msi_codes(path):
    """(ProductCode, UpgradeCode, package code) of the installer at PATH."""
    properties = dict(line.rstrip('\r').partition('\t')[::2]
                      for line in msiinfo('export', path, 'Property').splitlines())
    package_code = re.search(r'Revision number \(UUID\): (\S+)', msiinfo('suminfo', path))
    return properties['ProductCode'], properties['UpgradeCode'], package_code.group(1)


@unittest.skipUnless(os.path.isfile(os.path.join(BUILD, 'out', 'devozore.exe')),
                     'DEVOZORE_BUILD_DIR holds no built output folder')
class PackageTest(unittest.TestCase):
    def copy_of_output(self, depth=0):
        """A build folder of its own, DEPTH folders below a temporary one,
        holding a copy of the output folder."""
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        build = os.path.join(top, *['deeper'] * depth)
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
                    self.assertGreater(coff_symbols(built), 0)
                    self.assertEqual(coff_symbols(packed), 0)
                    self.assertLess(len(packed), len(built))
        with open(os.path.join(BUILD, 'devozore-%s.msi' % VERSION), 'rb') as msi:
            self.assertEqual(msi.read(8), OLE_MAGIC)

    def test_the_debug_archive_holds_each_binarys_debug_file_of_the_same_build(self):
        build = self.copy_of_output()
        result = package(build)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        packed = zip_members(os.path.join(build, PACKAGES[0]))
        debug = zip_members(os.path.join(build, PACKAGES[2]))
        self.assertEqual(sorted(debug), sorted(DEBUG_TOP + name[len(TOP):] + '.debug'
                                               for name in BINARIES))
        for name in BINARIES:
            with self.subTest(name=name):
                debug_file = debug[DEBUG_TOP + name[len(TOP):] + '.debug']
                with open(os.path.join(build, 'out', name[len(TOP):]), 'rb') as built:
                    built = pe_image.PeImage(built.read())
                shipped, split = pe_image.PeImage(packed[name]), pe_image.PeImage(debug_file)
                self.assertRegex(built.build_id(), r'\A[0-9a-f]{32}-1\Z')
                self.assertEqual(shipped.build_id(), built.build_id())
                self.assertEqual(split.build_id(), built.build_id())
                # The debug file has the debug sections and the unwind
                # tables, not the code; the packed copy the reverse.
                self.assertEqual(split.unwind_table(), built.unwind_table())
                self.assertGreater(len(split.unwind_table()), 0)
                text = [s for s in built.sections if s.name == '.text'][0]
                self.assertIsNone(split.read(text.virtual_address, 16))
                names = {s.name for s in split.sections if split.read(s.virtual_address, 1)}
                self.assertTrue({'.debug_info', '.debug_line'} <= names, names)
                self.assertFalse([s.name for s in shipped.sections if s.name.startswith('.debug')])
                # The packed copy's .gnu_debuglink: the debug file's name,
                # NUL, padding to 4 bytes, its CRC-32.
                link = [s for s in shipped.sections if s.name == '.gnu_debuglink'][0]
                record = shipped.read(link.virtual_address, link.virtual_size)
                file_name = os.path.basename(name) + '.debug'
                self.assertEqual(record[:len(file_name) + 1], file_name.encode() + b'\0')
                crc_at = (len(file_name) + 4) & ~3
                self.assertEqual(struct.unpack_from('<I', record, crc_at)[0],
                                 zlib.crc32(debug_file))

    def test_another_folder_and_a_later_time_pack_to_the_same_bytes(self):
        first, second = self.copy_of_output(), self.copy_of_output(depth=3)
        # The second copy's files are older, of other modes, and it is packed
        # later by the clock.
        for folder, _, names in os.walk(os.path.join(second, 'out')):
            for name in names:
                os.chmod(os.path.join(folder, name), 0o700)
                os.utime(os.path.join(folder, name), (1e9, 1e9))
        result = package(first)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        time.sleep(1.5)
        result = package(second)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        first_packages, second_packages = packages(first), packages(second)
        first_files, second_files = (zip_members(os.path.join(build, PACKAGES[0]))
                                     for build in (first, second))
        self.assertEqual(sorted(first_files), EXPECTED)
        for name in EXPECTED:
            with self.subTest(name=name):
                self.assertEqual(first_files[name], second_files[name])
        for name in PACKAGES:
            with self.subTest(name=name):
                self.assertEqual(first_packages[name], second_packages[name])
        # SHA256SUMS names the three files without folders: sha256sum checks
        # it where they lie.
        self.assertRegex(first_packages['SHA256SUMS'].decode(),
                         r'\A[0-9a-f]{64}  %s\n[0-9a-f]{64}  %s\n[0-9a-f]{64}  %s\n\Z'
                         % tuple(re.escape(name) for name in PACKAGES[:3]))
        check = subprocess.run(['sha256sum', '-c', 'SHA256SUMS'], cwd=second, timeout=60,
                               stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(check.returncode, 0, check.stderr.decode())

    def test_every_time_in_the_packages_is_source_date_epoch(self):
        build = self.copy_of_output()
        epoch = 1700000000  # 2023-11-14 22:13:20 UTC
        result = package(build, env={'SOURCE_DATE_EPOCH': str(epoch), 'TZ': 'Asia/Tokyo'})
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertIn('(SOURCE_DATE_EPOCH %d)' % epoch, result.stdout.decode())
        for package_name in (PACKAGES[0], PACKAGES[2]):
            with zipfile.ZipFile(os.path.join(build, package_name)) as archive:
                for info in archive.infolist():
                    with self.subTest(name=info.filename):
                        self.assertEqual(info.date_time, (2023, 11, 14, 22, 13, 20))
                        self.assertEqual(info.external_attr >> 16, 0o100644)
                        if info.filename.endswith(('.exe', '.dll', '.debug')):
                            self.assertEqual(
                                pe_image.PeImage(archive.read(info)).time_stamp, epoch)
        summary = msiinfo('suminfo', os.path.join(build, PACKAGES[1]))
        self.assertIn('Created: Tue Nov 14 22:13:20 2023', summary)
        self.assertIn('Last saved: Tue Nov 14 22:13:20 2023', summary)

    def test_an_unusable_time_packs_nothing(self):
        # A copy of the scripts outside any git checkout has no commit time.
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        for name in ('CMakeLists.txt', 'scripts', 'runner/resources/app_icon.ico'):
            copy = shutil.copytree if os.path.isdir(os.path.join(REPO, name)) else shutil.copy
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            copy(os.path.join(REPO, name), os.path.join(root, name))
        cases = [
            ('not a number', PACKAGE, {'SOURCE_DATE_EPOCH': 'yesterday'},
             'SOURCE_DATE_EPOCH "yesterday" is not a number of seconds'),
            ('negative', PACKAGE, {'SOURCE_DATE_EPOCH': '-1'},
             'SOURCE_DATE_EPOCH "-1" is not a number of seconds'),
            ('no git checkout', os.path.join(root, 'scripts', 'package'),
             {'GIT_CEILING_DIRECTORIES': os.path.dirname(root)},
             'SOURCE_DATE_EPOCH is not set and %s is no git checkout' % root),
        ]
        for name, script, env, message in cases:
            with self.subTest(name):
                build = self.copy_of_output()
                result = package(build, env=env, script=script)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr.decode())
                self.assertEqual(os.listdir(build), ['out'])

    def test_the_product_code_follows_the_version_and_the_package_code_the_content(self):
        def codes(version='2.3.1', epoch='1700000000', params=None):
            build = self.copy_of_output()
            if params is not None:
                with open(os.path.join(build, 'out', 'data', 'vpn_params.txt'), 'w') as file:
                    file.write(params)
            result = package(build, '--version', version, env={'SOURCE_DATE_EPOCH': epoch})
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            return msi_codes(os.path.join(build, 'devozore-%s.msi' % version))

        product, upgrade, package_code = codes()
        self.assertRegex(product, r'\A\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}\Z')
        self.assertRegex(package_code, r'\A\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}\Z')
        cases = [
            # name, codes, same product code, same package code
            ('packed again', codes(), True, True),
            ('another version', codes(version='2.3.2'), False, False),
            ('other content', codes(params='server=elsewhere\n'), True, False),
            ('another time', codes(epoch='1700000002'), True, False),
        ]
        for name, (other_product, other_upgrade, other_package), same_product, same_package in cases:
            with self.subTest(name):
                self.assertEqual(other_upgrade, '{7A699DC5-AA90-49C8-9472-1D5F220825D4}')
                self.assertEqual(other_product == product, same_product)
                self.assertEqual(other_package == package_code, same_package)

    def test_every_shipped_binary_is_hardened(self):
        build = self.copy_of_output()
        result = package(build)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        files = zip_members(os.path.join(build, PACKAGES[0]))
        for name in BINARIES:
            with self.subTest(name=name):
                self.assertEqual(hardening_faults(files[name]), [])
        # The check finds each fault in a copy that has it: no flags, and
        # the first section made writable and executable.
        doctored = bytearray(files[BINARIES[0]])
        image = pe_image.PeImage(files[BINARIES[0]])
        struct.pack_into('<H', doctored, image.dll_characteristics_at, 0)
        struct.pack_into('<I', doctored, image.section_table + 36,
                         SCN_MEM_WRITE | SCN_MEM_EXECUTE)
        self.assertEqual(hardening_faults(bytes(doctored)),
                         [flag for flag, _ in HARDENING_FLAGS]
                         + ['writable and executable ' + image.sections[0].name])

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
        # The signing time is SOURCE_DATE_EPOCH: the same certificate signs to
        # the same bytes in another folder and later.
        env = {'DEVOZORE_SIGN_PFX': pfx, 'DEVOZORE_SIGN_PASSWORD': password,
               'SOURCE_DATE_EPOCH': '1700000000'}
        again = self.copy_of_output(depth=2)
        for folder in (build, again):
            result = package(folder, env=env)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            time.sleep(1.5)
        self.assertEqual(packages(build), packages(again))
        self.assertIn('package: signed with ' + pfx, result.stdout.decode())
        self.assertNotIn(UNSIGNED_LINE, result.stdout.decode())
        signing_time = 'Nov 14 22:13:20 2023 GMT'
        for path in signable_files(build):
            with self.subTest(path=os.path.relpath(path, build)):
                check = verify(path, pem)
                report = check.stdout.decode()
                self.assertEqual(check.returncode, 0, report)
                self.assertIn('Signature verification: ok', report)
                self.assertIn('Subject: /CN=Devozore test signing', report)
                self.assertRegex(report, r'Message digest algorithm\s*: SHA256')
                self.assertIn('Timestamp is not available', report)
                self.assertIn('Signing time: ' + signing_time, report)
                # Without a timestamp the signature verifies only while the
                # certificate (valid 2 days) does.
                expired = verify(path, pem, at=int(time.time()) + 3 * 86400)
                self.assertNotEqual(expired.returncode, 0)
                self.assertIn(b'certificate has expired', expired.stdout)
                if not path.endswith('.msi'):
                    with open(path, 'rb') as binary:
                        self.assertEqual(coff_symbols(binary.read()), 0)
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


class AssetFragmentTest(unittest.TestCase):
    def test_nested_assets_get_the_same_unique_directory_ids_each_time(self):
        # wixl-heat gives every directory a random id; scripts/package
        # replaces them with ids derived from each directory's path.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        assets = sorted(['ui_assets/README.txt', 'ui_assets/fonts/a.ttf',
                         'ui_assets/fonts/icons/b.ttf', 'ui_assets/images/a.png',
                         'ui_assets/images/icons/b.png'])
        for name in assets:
            os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(folder, name), 'w') as file:
                file.write(name)

        def fragment():
            heat = subprocess.run(
                ['wixl-heat', '-p', 'ui_assets/', '--directory-ref', 'UiAssetsDir',
                 '--component-group', 'UiAssets', '--var', 'var.UiAssetsDir', '--win64'],
                input='\n'.join(assets) + '\n', cwd=folder, check=True, text=True,
                capture_output=True, timeout=60)
            return subprocess.run([sys.executable, os.path.join(SCRIPTS, 'reproducible_msi.py'),
                                   'heat-ids'], input=heat.stdout, check=True, text=True,
                                  capture_output=True, timeout=60).stdout

        first = fragment()
        self.assertEqual(fragment(), first)
        # ".", fonts, fonts/icons, images, images/icons: two "icons" folders,
        # each with an id of its own.
        ids = re.findall(r'<Directory Id="([^"]+)" Name="([^"]*)"', first)
        self.assertEqual(sorted(name for _, name in ids), ['.', 'fonts', 'icons', 'icons', 'images'])
        self.assertEqual(len({ident for ident, _ in ids}), 5)
        for ident, _ in ids:
            self.assertRegex(ident, r'\Adir[0-9A-F]{32}\Z')


if __name__ == '__main__':
    unittest.main()
