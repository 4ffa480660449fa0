"""End-to-end tests of the crash dumps under Wine: devozore.exe with the
engine stand-in, which faults on a driver command, and crash_dump_probe.exe,
which faults inside the handler's own writing. Same conventions as
host_test.py: DEVOZORE_EXE and DEVOZORE_WINEPREFIX, the local service played
by a recorder holding the port lock; CRASH_DUMP_PROBE names the probe.

Wine passes exit codes on modulo 256: the exception code 0xC0000005 (access
violation) arrives as 5, 0xC00000FD (stack overflow) as 253, 0x40000015
(abort, which an uncaught C++ exception ends in) as 21."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from harness.driver import Session
from harness.paths import WINE_RUN, windows_path
from harness.service_recorder import ServiceRecorder

EXE = os.environ.get('DEVOZORE_EXE', '')
PROBE = os.environ.get('CRASH_DUMP_PROBE', '')
PREFIX = os.environ.get('DEVOZORE_WINEPREFIX') or os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(EXE or '.'))), 'wineprefix-e2e')
KEPT = 5
ACCESS_VIOLATION = 0xC0000005 & 0xFF
STACK_OVERFLOW = 0xC00000FD & 0xFF
ABORT = 0x40000015 & 0xFF
PROBE_EXCEPTION = 0xE0000042 & 0xFF
DUMP_NAME = r'devozore-\d{8}-\d{6}-\d{3}-\d+\.dmp'


def setUpModule():
    for name, path in (('DEVOZORE_EXE', EXE), ('CRASH_DUMP_PROBE', PROBE)):
        if not os.path.isfile(path):
            raise RuntimeError('%s does not name a built program: %r' % (name, path))


def dumps_in(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


class CrashTest(unittest.TestCase):
    def setUp(self):
        self.service = ServiceRecorder()
        self.addCleanup(self.service.close)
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
        s = Session(EXE, env={'DEVOZORE_WINEPREFIX': PREFIX})
        self.addCleanup(s.close)
        s.wait_for('first-frame')
        s.line('crash %s' % where)
        return s.wait_exit(timeout=180)

    def assertDump(self, name):
        self.assertRegex(name, DUMP_NAME)
        with open(os.path.join(self.crashes, name), 'rb') as dump:
            self.assertEqual(dump.read(4), b'MDMP')

    def test_each_fault_writes_a_dump_and_ends_with_its_code(self):
        for where, code in (('window', ACCESS_VIOLATION), ('thread', ACCESS_VIOLATION),
                            ('stack', STACK_OVERFLOW), ('throw', ABORT)):
            with self.subTest(where=where):
                self.clear_crashes()
                self.assertEqual(self.crash(where), code)
                dumps = dumps_in(self.crashes)
                self.assertEqual(len(dumps), 1, dumps)
                self.assertDump(dumps[0])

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
        result = subprocess.run([WINE_RUN, PROBE, windows_path(crashes), mode],
                                env=dict(os.environ, DEVOZORE_WINEPREFIX=PREFIX),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=180)
        return result.returncode, dumps_in(crashes), result.stdout

    def test_the_process_ends_with_the_first_exception_code(self):
        for mode, dumps in (('plain', 1), ('writer-faults', 0), ('writer-hangs', 0)):
            with self.subTest(mode=mode):
                code, written, output = self.run_probe(mode)
                self.assertEqual(code, PROBE_EXCEPTION, output)
                self.assertEqual(len(written), dumps, written)


if __name__ == '__main__':
    unittest.main()
