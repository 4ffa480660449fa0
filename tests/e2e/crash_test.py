"""End-to-end tests of the crash dumps under Wine: devozore.exe with the
engine stand-in, which faults on a driver command, and crash_dump_probe.exe,
which faults inside the handler's own writing. Each fault's dump is read
back with scripts/symbolize against debug files that scripts/debug-file
splits from the output folder's modules, as scripts/package does; the
symbolizer's refusals are shown on one of those dumps. The program and its
prefix are those of harness/e2e.py, the local service played by a recorder
holding the port lock; CRASH_DUMP_PROBE names the probe.

Wine passes exit codes on modulo 256: the exception code 0xC0000005 (access
violation) arrives as 5, 0xC00000FD (stack overflow) as 253, 0x40000015
(abort, which an uncaught C++ exception ends in) as 21."""

import glob
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from harness import pe_image
from harness.e2e import EXE, OUT, PREFIX, HostTestCase, require_built, wine
from harness.paths import REPO, SCRIPTS, windows_path

PROBE = os.environ.get('CRASH_DUMP_PROBE', '')
KEPT = 5
ACCESS_VIOLATION = 0xC0000005 & 0xFF
STACK_OVERFLOW = 0xC00000FD & 0xFF
ABORT = 0x40000015 & 0xFF
PROBE_EXCEPTION = 0xE0000042 & 0xFF
DUMP_NAME = r'devozore-\d{8}-\d{6}-\d{3}-\d+\.dmp'
SYMBOLIZE = os.path.join(SCRIPTS, 'symbolize')
MODULE_STREAM_TYPE = 0x445A0001  # runner/module_build_ids.h
# The symbolizer's documented exit codes.
UNREADABLE, OTHER_BUILD, NOT_A_DUMP, DAMAGED = 2, 3, 4, 5
# A frame with a source line: number, module, function, file, line, how.
FRAME_LINE = re.compile(r'  #(\d+) +(\S+)  (.+)  ([^ ]+):(\d+)  \[([a-z ,]+)\]')

# Each fault the engine raises: its exit code, the exception the dump names,
# the faulting function and the text of its faulting line in
# standins/engine/engine.cc, and functions of the program's own source that
# must follow it on the stack, outwards, in this order (others may lie
# between). The window thread's stack reaches wWinMain's message loop only
# through Wine's user32, unwound with that DLL's own tables.
ENGINE = 'standins/engine/engine.cc'
WINDOW_CALLERS = ['UiDesktopEngine::OnWake', 'standin::ViewWindow::HandleMessage', 'wWinMain']
FAULTS = [
    ('window', ACCESS_VIOLATION, 'ACCESS_VIOLATION', 'WriteToNowhere',
     '*reinterpret_cast<volatile int*>(nowhere) = 1;', WINDOW_CALLERS),
    ('thread', ACCESS_VIOLATION, 'ACCESS_VIOLATION', 'WriteToNowhere',
     '*reinterpret_cast<volatile int*>(nowhere) = 1;', ['FaultOnThisThread']),
    # The fault is in the stack probe that the frame's prologue calls.
    ('stack', STACK_OVERFLOW, 'STACK_OVERFLOW', 'OverflowStack',
     'size_t OverflowStack(size_t depth) {', ['OverflowStack'] + WINDOW_CALLERS),
    # Through __cxa_throw, std::terminate, abort and RaiseException.
    ('throw', ABORT, 'FATAL_APP_EXIT', 'operator()',
     'Post([] { throw std::runtime_error("crash throw"); });', WINDOW_CALLERS),
]


def setUpModule():
    require_built('DEVOZORE_EXE', 'CRASH_DUMP_PROBE')


def dumps_in(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def line_of(path, text):
    """The number of the one line of the repository's file PATH that holds
    TEXT."""
    with open(os.path.join(REPO, path), encoding='utf-8') as source:
        numbers = [n for n, line in enumerate(source, 1) if text in line]
    if len(numbers) != 1:
        raise AssertionError('%r is on lines %s of %s' % (text, numbers, path))
    return numbers[0]


def debug_files(folder):
    """Writes the debug file of each module of the output folder into
    FOLDER, as scripts/package does."""
    modules = [name for name in os.listdir(OUT) if name.endswith(('.exe', '.dll'))]
    for name in modules:
        subprocess.run([os.path.join(SCRIPTS, 'debug-file'), os.path.join(OUT, name),
                        os.path.join(folder, name + '.debug')],
                       check=True, stdin=subprocess.DEVNULL, timeout=120)
    return folder


def as_windows_writes_it(dump):
    """DUMP with each module's build id moved from the crash handler's stream
    (runner/module_build_ids.h) into a CodeView record of the module list,
    and the stream's entry in the directory marked unused."""
    data = bytearray(dump)
    count, directory = struct.unpack_from('<II', data, 8)
    streams = {}
    for at in range(directory, directory + 12 * count, 12):
        kind, _, rva = struct.unpack_from('<III', data, at)
        streams[kind] = (at, rva)
    modules = streams[4][1]
    entries = {struct.unpack_from('<Q', data, modules + 4 + 108 * i)[0]: modules + 4 + 108 * i
               for i in range(struct.unpack_from('<I', data, modules)[0])}
    entry_at, stream = streams[MODULE_STREAM_TYPE]
    signature, _, record_size, records = struct.unpack_from('<IIII', data, stream)
    assert signature == 0x424D5A44
    for i in range(records):
        record = stream + 16 + i * record_size
        base, _, flags, guid, age = struct.unpack_from('<QII16sI', data, record)
        if flags & 1 and base in entries:
            codeview = b'RSDS' + guid + struct.pack('<I', age) + b'module.pdb\0'
            struct.pack_into('<II', data, entries[base] + 76, len(codeview), len(data))
            data += codeview
    struct.pack_into('<I', data, entry_at, 0)
    return bytes(data)


def symbolize(dump, debug):
    result = subprocess.run([SYMBOLIZE, dump, debug], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=300)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


class CrashTest(HostTestCase):
    @classmethod
    def setUpClass(cls):
        cls.kept = tempfile.mkdtemp()
        cls.debug = debug_files(tempfile.mkdtemp(dir=cls.kept))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.kept)

    def setUp(self):
        super().setUp()
        self.crashes = self.data_folder('crashes')
        self.clear_crashes()
        self.addCleanup(self.clear_crashes)

    def data_folder(self, *parts):
        """The prefix user's LocalAppData\\Devozore, where the host keeps its
        data (created by the host's first start in the prefix)."""
        users = glob.glob(os.path.join(PREFIX, 'drive_c', 'users', '*', 'AppData', 'Local'))
        users = [u for u in users if os.sep + 'Public' + os.sep not in u]
        self.assertEqual(len(users), 1, 'no single user folder in %s' % PREFIX)
        return os.path.join(users[0], 'Devozore', *parts)

    def clear_crashes(self):
        if os.path.isdir(self.crashes):
            shutil.rmtree(self.crashes)
        elif os.path.lexists(self.crashes):
            os.remove(self.crashes)

    def crash(self, where):
        """Starts devozore.exe, has the engine fault `where` and returns the
        exit code."""
        s = self.started()
        s.line('crash %s' % where)
        return s.wait_exit(timeout=180)

    def assertDump(self, name):
        self.assertRegex(name, DUMP_NAME)
        with open(os.path.join(self.crashes, name), 'rb') as dump:
            self.assertEqual(dump.read(4), b'MDMP')

    def test_each_fault_writes_a_dump_that_symbolizes_to_its_line(self):
        for where, code, exception, function, text, callers in FAULTS:
            with self.subTest(where=where):
                self.clear_crashes()
                self.assertEqual(self.crash(where), code)
                dumps = dumps_in(self.crashes)
                self.assertEqual(len(dumps), 1, dumps)
                self.assertDump(dumps[0])
                kept = os.path.join(self.kept, where + '.dmp')
                shutil.copy(os.path.join(self.crashes, dumps[0]), kept)
                status, printed, errors = symbolize(kept, self.debug)
                self.assertEqual((status, errors), (0, ''), printed)
                self.assertRegex(printed, r'exception: 0x%08X %s' % (
                    {ACCESS_VIOLATION: 0xC0000005, STACK_OVERFLOW: 0xC00000FD,
                     ABORT: 0x40000015}[code], exception))
                self.assertRegex(printed, r'\n  #0 .*\[context')
                # The frames of the program's own source, innermost first.
                ours = [m.group(3, 4, 5) for m in FRAME_LINE.finditer(printed)
                        if not m.group(4).startswith('/')]
                self.assertEqual(ours[0], (function, ENGINE, str(line_of(ENGINE, text))), printed)
                rest = [name.split('(')[0] for name, _, _ in ours[1:]]
                for caller in callers:
                    self.assertIn(caller, rest, printed)
                    rest = rest[rest.index(caller) + 1:]
                self.assertRegex(printed, r'\nsignature: %s \| ui_engine.dll!%s( \||$)' % (
                    exception.split(' ')[0], re.escape(function)))

    def window_dump(self):
        """The path of the window fault's dump that the fault table kept, or
        of a new one when the test runs alone."""
        window = os.path.join(self.kept, 'window.dmp')
        if not os.path.isfile(window):
            self.assertEqual(self.crash('window'), ACCESS_VIOLATION)
            shutil.copy(os.path.join(self.crashes, dumps_in(self.crashes)[0]), window)
        return window

    def debug_archive(self):
        """The debug files zipped, as the release's debug archive holds them."""
        archive = os.path.join(self.kept, 'debug.zip')
        with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as packed:
            for name in sorted(os.listdir(self.debug)):
                packed.write(os.path.join(self.debug, name), 'devozore-debug/' + name)
        return archive

    def test_the_module_lists_build_ids_and_an_archive_read_the_same(self):
        # Windows' writer puts each module's CodeView record in the module
        # list, Wine's does not: the same dump with the records moved from
        # the handler's stream into the module list, read from the zipped
        # debug files, reads as the dump does from their folder.
        window = self.window_dump()
        with open(window, 'rb') as dump:
            moved = as_windows_writes_it(dump.read())
        path = os.path.join(self.kept, 'window-as-on-windows.dmp')
        with open(path, 'wb') as dump:
            dump.write(moved)
        wine, windows = symbolize(window, self.debug), symbolize(path, self.debug_archive())
        self.assertEqual(windows[0], 0, windows[2])
        self.assertEqual(windows[1].split('\n')[1:], wine[1].split('\n')[1:])
        self.assertIn('WriteToNowhere  %s:' % ENGINE, windows[1])

    def test_symbolize_refuses_another_build_and_what_is_no_whole_dump(self):
        with open(self.window_dump(), 'rb') as dump:
            whole = dump.read()
        # Another build's debug file: the same module, another build id.
        other = tempfile.mkdtemp(dir=self.kept)
        for name in os.listdir(self.debug):
            shutil.copy(os.path.join(self.debug, name), other)
        engine = os.path.join(other, 'ui_engine.dll.debug')
        with open(engine, 'rb') as file:
            data = file.read()
        build_id = pe_image.PeImage(data).build_id()
        guid = bytes.fromhex(build_id.split('-')[0])
        with open(engine, 'wb') as file:
            file.write(data.replace(guid, bytes(16)))
        directory_at = int.from_bytes(whole[12:16], 'little')
        garbled = os.path.join(self.kept, 'garbled.zip')
        with open(self.debug_archive(), 'rb') as archive:
            data = bytearray(archive.read())
        data[2000:4000] = bytes(b ^ 0x55 for b in data[2000:4000])
        with open(garbled, 'wb') as archive:
            archive.write(data)
        with open(EXE, 'rb') as file:
            executable = file.read()
        cases = [
            # name, dump bytes, debug folder, exit code, message
            ('another build', whole, other, OTHER_BUILD,
             'ui_engine.dll: the dump names build %s, the debug files hold %s-1: they are '
             'from another build' % (build_id, '0' * 32)),
            ('a damaged debug archive', whole, garbled, UNREADABLE,
             'cannot read the debug archive'),
            ('no dump', b'a text file, not a dump\n', self.debug, NOT_A_DUMP, 'not a minidump'),
            ('an executable', executable, self.debug, NOT_A_DUMP, 'not a minidump'),
            ('header only', whole[:32], self.debug, DAMAGED, 'stream directory'),
            ('cut in the directory', whole[:directory_at + 20], self.debug, DAMAGED,
             'stream directory'),
            ('cut in half', whole[:len(whole) // 2], self.debug, DAMAGED, 'past the end'),
            ('last byte missing', whole[:-1], self.debug, DAMAGED, 'past the end'),
            ('a stream moved past the end', whole[:directory_at + 8] + b'\xf0\xff\xff\xff'
             + whole[directory_at + 12:], self.debug, DAMAGED, 'past the end'),
        ]
        for name, content, debug, status, message in cases:
            with self.subTest(name):
                path = os.path.join(self.kept, 'case.dmp')
                with open(path, 'wb') as dump:
                    dump.write(content)
                code, printed, errors = symbolize(path, debug)
                self.assertEqual(code, status, printed + errors)
                self.assertEqual(printed, '')
                self.assertIn(message, errors)
                self.assertNotIn('Traceback', errors)

    def test_repeated_crashes_keep_the_newest_dumps(self):
        # Older dumps than any the host writes now, and a file of someone
        # else's that must survive.
        os.makedirs(self.crashes)
        seeded = ['devozore-20200101-0000%02d-000-1.dmp' % i for i in range(KEPT + 2)]
        for name in seeded + ['notes.txt']:
            with open(os.path.join(self.crashes, name), 'wb') as f:
                f.write(b'MDMP old')
        written = []
        for _ in range(2):
            self.assertEqual(self.crash('window'), ACCESS_VIOLATION)
            new = [n for n in dumps_in(self.crashes) if n not in seeded + written + ['notes.txt']]
            self.assertEqual(len(new), 1, new)
            self.assertDump(new[0])
            written += new
            dumps = [n for n in dumps_in(self.crashes) if n != 'notes.txt']
            self.assertEqual(len(dumps), KEPT, dumps)
            # The oldest went: what is left is the newest seeded ones and ours.
            self.assertEqual(dumps, sorted(seeded + written)[-KEPT:])
        self.assertIn('notes.txt', dumps_in(self.crashes))

    def test_blocked_crash_folder_gives_no_dump_and_still_the_code(self):
        os.makedirs(os.path.dirname(self.crashes), exist_ok=True)
        with open(self.crashes, 'w') as blocker:
            blocker.write('not a folder')
        self.assertEqual(self.crash('window'), ACCESS_VIOLATION)
        self.assertTrue(os.path.isfile(self.crashes))
        self.assertEqual(glob.glob(os.path.join(os.path.dirname(self.crashes), '*.dmp')), [])


class FaultInsideTheHandlerTest(unittest.TestCase):
    """The probe raises 0xE0000042 (exit 66 under Wine); its writing thread
    first faults or hangs when told to."""

    def run_probe(self, mode):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        crashes = os.path.join(folder, 'crashes')
        code, output = wine(PREFIX, PROBE, windows_path(crashes), mode, timeout=180)
        return code, dumps_in(crashes), output

    def test_the_process_ends_with_the_first_exception_code(self):
        for mode, dumps in (('plain', 1), ('writer-faults', 0), ('writer-hangs', 0)):
            with self.subTest(mode=mode):
                code, written, output = self.run_probe(mode)
                self.assertEqual(code, PROBE_EXCEPTION, output)
                self.assertEqual(len(written), dumps, written)


if __name__ == '__main__':
    unittest.main()
