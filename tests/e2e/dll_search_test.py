"""End-to-end test under Wine of where devozore.exe finds system DLLs.

No shipped module (the program, the engine, the plug-ins, the service)
imports a system DLL that is not a Known DLL: Windows looks for such an
import beside the program first. The DLLs the program binds at run time
come from the system folder only. The test finds the names from the
shipped modules themselves: the import tables, and the DLL names their
code holds (the names given to LoadLibraryExW). It plants copies of
planted_marker.dll under each name that is not a Known DLL in a copy of the
program's folder and in the working folder, starts the program there,
answers "vpnStop" and ends it with "exitApp", then runs it with
"--diagnose": no copy is loaded, and the system's own are. Wine is told
to prefer a planted copy over its own
(WINEDLLOVERRIDES n,b), and a plain LoadLibraryW from the same folder shows
that it then loads every copy, so the program's result is not Wine's doing.
Wine's loader trace (WINEDEBUG=+loaddll) says where each DLL came from."""

import glob
import os
import re
import shutil
import tempfile
import unittest

from harness import pe_image
from harness.channel_codec import encode_method_call
from harness.driver import Session
from harness.e2e import (EXE, HANG_LIMIT, OUT, PREFIX, STOP, VPN, WINDOW, HostTestCase, error,
                         require_built, wine)

PLANTED_DLL = os.environ.get('PLANTED_DLL', '')
PLAIN_LOADER = os.environ.get('PLAIN_LOADER', '')

# Windows' Known DLLs (the system's list under HKLM\SYSTEM\CurrentControlSet\
# Control\Session Manager\KnownDLLs, Windows 10 and 11, x64), and ntdll.dll,
# which every process has before anything is searched. Windows maps these
# from the system folder whatever lies beside the program.
KNOWN_DLLS = {
    'advapi32.dll', 'clbcatq.dll', 'combase.dll', 'comdlg32.dll', 'coml2.dll',
    'difxapi.dll', 'gdi32.dll', 'gdiplus.dll', 'imagehlp.dll', 'imm32.dll',
    'kernel32.dll', 'msctf.dll', 'msvcrt.dll', 'normaliz.dll', 'nsi.dll',
    'ntdll.dll', 'ole32.dll', 'oleaut32.dll', 'psapi.dll', 'rpcrt4.dll',
    'sechost.dll', 'setupapi.dll', 'shcore.dll', 'shell32.dll', 'shlwapi.dll',
    'user32.dll', 'wldap32.dll', 'ws2_32.dll',
}
# API set names are resolved by the loader itself, never searched for.
API_SET = re.compile(r'^(api|ext)-ms-')
DLL_NAME = r'[A-Za-z0-9_.\-]{1,64}\.[dD][lL][lL]'
PERSONALIZE_KEY = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
# Copies of the engine's files that only the tests leave in the output folder.
NOT_SHIPPED = shutil.ignore_patterns('*.a', 'requests.jsonl', 'control.txt', '*.loaded')


def shipped_modules():
    """The executables and DLLs a user gets, in the output folder."""
    return ([EXE] + sorted(glob.glob(os.path.join(OUT, '*.dll')))
            + sorted(glob.glob(os.path.join(OUT, 'service', '*.exe'))))


def named_dlls(data):
    """DLL names that a module's code holds, in UTF-16 and in ASCII. A UTF-16
    name starts after a byte that is no printable character: the last letter
    of an ASCII string just before it, followed by that string's NUL, reads
    like one more UTF-16 letter."""
    wide = re.findall(rb'(?<![\x20-\x7e])(?:[A-Za-z0-9_.\-]\x00){1,64}\.\x00[dD]\x00[lL]\x00[lL]\x00',
                      data)
    return ({name.decode('utf-16-le') for name in wide}
            | {name.decode('ascii') for name in re.findall(DLL_NAME.encode(), data)})


def is_system_dll(name, shipped):
    return name not in shipped and not API_SET.match(name)


def loaded_paths(trace, name):
    """The paths under which Wine's loader trace says `name` was loaded."""
    pattern = r'Loaded L"([^"]*\\%s)" at [0-9A-Fa-f]+: (\w+)' % re.escape(name)
    return [path.replace('\\\\', '\\').lower()
            for path, _ in re.findall(pattern, trace, re.IGNORECASE)]


def setUpModule():
    require_built('DEVOZORE_EXE', 'PLANTED_DLL', 'PLAIN_LOADER')


class DllSearchTest(HostTestCase):
    def setUp(self):
        super().setUp()
        modules = shipped_modules()
        self.shipped = {os.path.basename(m).lower() for m in modules}
        self.imported = {}  # system DLL -> the shipped modules that import it
        self.named = set()
        for module in modules:
            image = pe_image.read(module)
            for name in image.imported_dlls():
                if is_system_dll(name.lower(), self.shipped):
                    self.imported.setdefault(name.lower(), []).append(os.path.basename(module))
            self.named |= {n.lower() for n in named_dlls(image.data)
                           if is_system_dll(n.lower(), self.shipped)}
        self.planted = sorted((set(self.imported) | self.named) - KNOWN_DLLS)

    def test_no_shipped_module_imports_a_system_dll_that_is_not_known(self):
        self.assertEqual({name: users for name, users in self.imported.items()
                          if name not in KNOWN_DLLS}, {})
        # The names of what is bound at run time are found in the code.
        self.assertLessEqual({'dwmapi.dll', 'winhttp.dll', 'dbghelp.dll', 'iphlpapi.dll',
                              'wintrust.dll'}, set(self.planted))

    def test_planted_copies_are_never_loaded(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        program = os.path.join(folder, 'Downloads', 'devozore')
        working = os.path.join(folder, 'working')
        shutil.copytree(OUT, program, ignore=NOT_SHIPPED)
        os.makedirs(working)
        for place in (program, working):
            for name in self.planted:
                shutil.copyfile(PLANTED_DLL, os.path.join(place, name))
        prefer_planted = {'WINEDLLOVERRIDES': '%s=n,b' % ','.join(
            os.path.splitext(name)[0] for name in self.planted)}

        # A program that restricts nothing loads every planted copy.
        loader = shutil.copy(PLAIN_LOADER, program)
        self.assertEqual(self.wine(loader, *self.planted, cwd=working, env=prefer_planted), 0)
        self.assertEqual(sorted(glob.glob(os.path.join(program, '*.loaded'))),
                         [os.path.join(program, name + '.loaded') for name in self.planted])
        for marker in glob.glob(os.path.join(program, '*.loaded')):
            os.remove(marker)

        # The title bar follows the dark setting, so dwmapi.dll is bound.
        self.assertEqual(self.wine('reg', 'add', PERSONALIZE_KEY, '/v', 'AppsUseLightTheme',
                                   '/t', 'REG_DWORD', '/d', '0', '/f'), 0)
        self.addCleanup(self.wine, 'reg', 'delete', PERSONALIZE_KEY, '/v', 'AppsUseLightTheme', '/f')
        s = Session(os.path.join(program, 'devozore.exe'), cwd=working,
                    env=dict(prefer_planted, DEVOZORE_WINEPREFIX=PREFIX, WINEDEBUG='+loaddll'))
        self.addCleanup(s.close)
        s.wait_for('first-frame', timeout=HANG_LIMIT)
        self.assertEqual(s.call(VPN, 'vpnStop').kind, 'success')
        # The start reads the table of listeners first (iphlpapi.dll).
        self.assertEqual(s.call(VPN, 'vpnStart', {'servers': ['a'], 'token': 't'}).kind,
                         'success')
        s.send(WINDOW, encode_method_call('exitApp'))
        self.assertEqual(s.wait_exit(HANG_LIMIT), 0)
        self.assertEqual(glob.glob(os.path.join(folder, '**', '*.loaded'), recursive=True), [])
        # The start-up stop, "vpnStop", "vpnStart" and the teardown's stop
        # all went out.
        self.assertEqual(self.service.paths(), [STOP, STOP, ('POST', '/start'), STOP])

        # "--diagnose" checks the signatures (wintrust.dll).
        code, diagnosis = wine(PREFIX, os.path.join(program, 'devozore.exe'), '--diagnose',
                               cwd=working, env=dict(prefer_planted, WINEDEBUG='+loaddll'))
        self.assertIn(code, (0, 1), diagnosis)
        self.assertIn('signatures: no module is signed', diagnosis)
        self.assertEqual(glob.glob(os.path.join(folder, '**', '*.loaded'), recursive=True), [])

        trace = s.output() + diagnosis
        system = 'c:\\windows\\system32\\'
        for name in self.planted:
            with self.subTest(dll=name):
                self.assertTrue(all(path == system + name
                                    for path in loaded_paths(trace, name)),
                                loaded_paths(trace, name))
        # What the host binds on its way was loaded, and from the system.
        for name in ('dwmapi.dll', 'winhttp.dll', 'dbghelp.dll', 'iphlpapi.dll',
                     'wintrust.dll'):
            self.assertIn(system + name, loaded_paths(trace, name))

    def test_without_the_system_dlls_the_host_runs_and_says_why(self):
        # Wine told that winhttp.dll and dwmapi.dll do not exist.
        s = Session(EXE, env={'DEVOZORE_WINEPREFIX': PREFIX,
                              'WINEDLLOVERRIDES': 'winhttp,dwmapi=d'})
        self.addCleanup(s.close)
        s.wait_for('first-frame', timeout=HANG_LIMIT)
        self.assertTrue(s.window()['visible'])
        self.assertEqual(s.call(VPN, 'vpnStart', {'servers': ['a'], 'token': 't'}),
                         error('VPN_START_FAILED', 'WinHttpOpen failed'))
        s.send(WINDOW, encode_method_call('exitApp'))
        self.assertEqual(s.wait_exit(HANG_LIMIT), 0)
        self.assertEqual(self.service.paths(), [])


if __name__ == '__main__':
    unittest.main()
