"""What the end-to-end tests of devozore.exe under Wine (tests/e2e) share:
where the program and its Wine prefix are, the names of its two channels,
the answers they give, the Wine call, the check that a test module's
programs are built, and HostTestCase, the base of every test that starts the
program while a recorder plays the local VPN service.

DEVOZORE_EXE names the executable in its output folder; DEVOZORE_WINEPREFIX
(default: a prefix of its own beside the output folder) keeps these runs
apart from other Wine programs of the build."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from harness.channel_codec import Answer
from harness.driver import DriverError, Session
from harness.paths import WINE_RUN
from harness.service_recorder import ServiceRecorder

EXE = os.environ.get('DEVOZORE_EXE', '')
OUT = os.path.dirname(EXE)
PREFIX = os.environ.get('DEVOZORE_WINEPREFIX') or os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(EXE or '.'))), 'wineprefix-e2e')

# The program's two method channels.
WINDOW = 'did.odizorer.edizoze'
VPN = 'der.odurirod.eva'
# The request of a "vpnStop", of the start-up's stop and of the teardown's.
STOP = ('POST', '/stop')
# Generous: it only turns a hang into a failure on a loaded machine.
HANG_LIMIT = 60


def ok(value=None):
    return Answer('success', value=value)


def error(code, message):
    return Answer('error', code=code, message=message)


NOT_IMPLEMENTED = Answer('not-implemented')


def require_built(*variables):
    """The check of a test module's set-up: each environment variable in
    VARIABLES names a built file. Raises RuntimeError for the first that
    does not, so that no test runs against nothing."""
    for name in variables:
        path = os.environ.get(name, '')
        if not os.path.isfile(path):
            raise RuntimeError('%s does not name a built file: %r' % (name, path))


def wine(prefix, *args, cwd=None, env=None, timeout=HANG_LIMIT):
    """Runs a Windows program under Wine in PREFIX and waits for it (at most
    TIMEOUT seconds); returns its exit code and its output, both streams
    together. The output goes to a file, not a pipe: a background process
    that Wine starts with the program (wineboot's, say) may outlive it, and
    must hold nothing the caller waits on."""
    with tempfile.TemporaryFile() as output:
        code = subprocess.run([WINE_RUN] + list(args), cwd=cwd,
                              env=dict(os.environ, DEVOZORE_WINEPREFIX=prefix, **(env or {})),
                              stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                              timeout=timeout).returncode
        output.seek(0)
        return code, output.read().decode('utf-8', 'replace')


def remove_service(prefix):
    """Stops the service "DevozORE" of PREFIX's Service Control Manager and
    deletes it, if it is registered, and waits until it is gone: a service
    whose program has not yet ended stays marked for deletion, and
    registering it again fails until it has (on a loaded machine that can
    take a while). HANG_LIMIT only turns a hang into a failure."""
    wine(prefix, 'sc', 'stop', 'DevozORE')
    wine(prefix, 'sc', 'delete', 'DevozORE')
    deadline = time.monotonic() + HANG_LIMIT
    while wine(prefix, 'sc', 'query', 'DevozORE')[0] == 0:
        if time.monotonic() > deadline:
            raise AssertionError('DevozORE is still registered %d s after its deletion'
                                 % HANG_LIMIT)
        time.sleep(0.2)


def note(text):
    """Writes a measured figure to standard error, beside the test's name."""
    sys.stderr.write('  [measured] %s\n' % text)
    sys.stderr.flush()


class HostTestCase(unittest.TestCase):
    """Owns a recorder that plays the local VPN service for each test (on
    127.0.0.1:5431, under the port lock), and starts devozore.exe in PREFIX,
    each launch driven over the engine stand-in's test-driver connection and
    closed when the test ends."""

    def setUp(self):
        self.service = ServiceRecorder()
        self.addCleanup(self.service.close)

    def start(self, *args, **kwargs):
        """Launches the program with ARGS; Session's keyword arguments."""
        session = Session(EXE, args, env={'DEVOZORE_WINEPREFIX': PREFIX}, **kwargs)
        self.addCleanup(session.close)
        return session

    def started(self, *args, **kwargs):
        """Launches the program and waits for its first frame."""
        s = self.start(*args, **kwargs)
        s.wait_for('first-frame', timeout=HANG_LIMIT)
        return s

    def launch_again(self, *args):
        """Starts the program once more (with ARGS) while an instance runs,
        or runs one that ends by itself (--quit); returns its exit code and
        the seconds from launch to exit. Its engine never connected: it
        started none, and it wrote nothing."""
        began = time.monotonic()
        later = self.start(*args, expect_connection=False)
        code = later.wait_exit(HANG_LIMIT)
        took = time.monotonic() - began
        with self.assertRaises(DriverError):
            later.accept(1)
        self.assertEqual(later.output().strip(), '')
        return code, took

    def wine(self, *args, **kwargs):
        """Runs a Windows program in PREFIX; its exit code (see wine)."""
        return wine(PREFIX, *args, **kwargs)[0]

    def wait_until_hidden(self, s):
        deadline = time.monotonic() + HANG_LIMIT
        while s.window()['visible']:
            self.assertLess(time.monotonic(), deadline, 'the window stayed visible')

    def assertNoFaults(self, s):
        self.assertEqual(s.events('fault'), [], s.output())
