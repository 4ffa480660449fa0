"""End-to-end tests under Wine of devozore.exe around the Windows session:
sign-out and an installer's close messages end it as "exitApp" does (one
stop request, exit 0 well inside the 5 s Windows gives), a cancelled
session end changes nothing; a start at sign-in with --hidden shows no
window until asked; --quit ends the running instance; a start from
C:\\Windows\\System32 behaves as one from the program's folder. The service
is played by the recorder on 127.0.0.1:5431 under the port lock. Measured
times are written to standard error."""

import os
import subprocess
import time
import unittest

from harness.channel_codec import encode_method_call
from harness.driver import (ENDSESSION_CLOSEAPP, WM_CLOSE, WM_ENDSESSION,
                            WM_QUERYENDSESSION, Session)
from harness.e2e import (EXE, HANG_LIMIT, OUT, PREFIX, STOP, VPN, WINDOW, HostTestCase, note,
                         require_built)
from harness.paths import WINE_RUN, windows_path
from harness.start_up_checks import check_started_up

# What Windows gives a program between WM_ENDSESSION and ending it.
SESSION_END_LIMIT = 5.0
RUN_KEY = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
RUN_VALUE = 'DevozoreSessionTest'
SYSTEM32 = os.path.join(PREFIX, 'drive_c', 'windows', 'system32')


def setUpModule():
    require_built('DEVOZORE_EXE')


def without_id(window):
    return {k: v for k, v in window.items() if k != 'id'}


class SessionTestCase(HostTestCase):
    def assertEnded(self, s, within=None):
        """The program ended as "exitApp" ends it: the engine was shut down,
        the service got the teardown's stop after the start-up's, and the
        process exited 0 (within `within` seconds, when given, measured by
        the caller)."""
        self.assertEqual(s.wait_exit(HANG_LIMIT), 0, s.output())
        s.wait_for('shutdown', timeout=HANG_LIMIT)
        # The service records a request on its own thread, which a loaded
        # machine may run after the program has already exited.
        self.service.wait_for('/stop', count=2, timeout=HANG_LIMIT)
        self.assertEqual(self.service.paths(), [STOP, STOP])


class SessionEndTest(SessionTestCase):
    def test_sign_out_stops_the_vpn_once_and_ends_within_five_seconds(self):
        cases = [
            ('answering service, window closed', 'answer', ()),
            ('silent service, window closed', 'silent', ()),
            ('silent service, started hidden', 'silent', ('--hidden',)),
        ]
        for name, mode, args in cases:
            with self.subTest(name):
                del self.service.requests[:]
                self.service.mode = 'answer'
                s = self.started(*args)
                if not args:
                    s.post(WM_CLOSE)
                    self.wait_until_hidden(s)
                self.assertFalse(s.window()['visible'])
                self.service.mode = mode
                began = time.monotonic()
                ending = subprocess.Popen(
                    [WINE_RUN, 'wineboot', '--end-session'],
                    env=dict(os.environ, DEVOZORE_WINEPREFIX=PREFIX),
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
                self.addCleanup(ending.wait, HANG_LIMIT)
                self.assertEnded(s)
                took = time.monotonic() - began
                note('sign-out (%s): ended %.2f s after the session end began' % (name, took))
                self.assertLess(took, SESSION_END_LIMIT)
                s.close()
                ending.wait(HANG_LIMIT)

    def test_installer_close_ends_and_a_cancelled_session_end_changes_nothing(self):
        cases = [
            # name, WM_ENDSESSION's wParam and lParam, whether the program ends
            ('installer closes the program', 1, ENDSESSION_CLOSEAPP, True),
            ('session end cancelled', 0, 0, False),
            ('installer close cancelled', 0, ENDSESSION_CLOSEAPP, False),
        ]
        for name, ends, reason, ended in cases:
            with self.subTest(name):
                del self.service.requests[:]
                s = self.started()
                before = without_id(s.window())
                s.post(WM_QUERYENDSESSION, 0, reason)
                began = time.monotonic()
                s.post(WM_ENDSESSION, ends, reason)
                if ended:
                    self.assertEnded(s)
                    note('%s: ended %.2f s after WM_ENDSESSION'
                         % (name, time.monotonic() - began))
                    self.assertLess(time.monotonic() - began, SESSION_END_LIMIT)
                else:
                    # The answer comes after both messages were handled.
                    self.assertEqual(s.call(VPN, 'getLogFilePath').kind, 'success')
                    self.assertEqual(without_id(s.window()), before)
                    self.assertEqual(s.events('shutdown'), [])
                    self.assertEqual(self.service.paths(), [STOP])
                    self.assertIsNone(s.proc.poll())
                s.close()


class StartedHiddenTest(SessionTestCase):
    def test_sign_in_start_shows_nothing_until_a_plain_launch(self):
        # Windows starts the Run key's program at sign-in; wineboot does here.
        s = Session(None, expect_connection=False)
        self.addCleanup(s.close)
        command = '"%s" --hidden --driver=%d' % (windows_path(EXE), s.port)
        self.assertEqual(self.wine('reg', 'add', RUN_KEY, '/v', RUN_VALUE, '/t', 'REG_SZ',
                                   '/d', command, '/f'), 0)
        self.addCleanup(self.wine, 'reg', 'delete', RUN_KEY, '/v', RUN_VALUE, '/f')
        self.assertEqual(self.wine('wineboot'), 0)
        s.accept(HANG_LIMIT)
        hello = s.wait_for('hello', timeout=HANG_LIMIT)
        self.assertIn('--hidden', hello['argv'])
        s.wait_for('first-frame', timeout=HANG_LIMIT)
        self.assertFalse(s.window()['visible'])
        self.assertEqual(self.service.paths(), [STOP])

        self.assertEqual(self.launch_again('--hidden')[0], 0)
        window = s.window()
        self.assertFalse(window['visible'], window)
        self.assertFalse(window['foreground'], window)

        self.assertEqual(self.launch_again()[0], 0)
        window = s.window()
        self.assertTrue(window['visible'], window)
        self.assertTrue(window['foreground'], window)
        # Nothing but the sign-in start's own stop reached the service.
        self.assertEqual(self.service.paths(), [STOP])

        self.assertEqual(self.launch_again('--quit')[0], 0)
        s.wait_for('shutdown', timeout=HANG_LIMIT)
        self.assertEqual(self.service.paths(), [STOP, STOP])

    def test_show_main_window_brings_a_hidden_start_back(self):
        s = self.started('--hidden')
        self.assertFalse(s.window()['visible'])
        self.assertEqual(s.call(WINDOW, 'showMainWindow').kind, 'success')
        window = s.window()
        self.assertTrue(window['visible'], window)
        self.assertTrue(window['focused'], window)


class QuitTest(SessionTestCase):
    def test_quit_ends_the_running_instance_or_finds_none(self):
        for state in ('none', 'running', 'still starting'):
            with self.subTest(instance=state):
                del self.service.requests[:]
                self.service.mode = 'answer'
                running = None
                if state == 'running':
                    running = self.started()
                elif state == 'still starting':
                    # Its start-up stop waits for a service that never
                    # answers: no window yet when --quit asks.
                    self.service.mode = 'silent'
                    running = self.start(expect_connection=False)
                    self.service.wait_for('/stop', count=1, timeout=HANG_LIMIT)
                code, took = self.launch_again('--quit')
                note('--quit with %s instance: exit %d after %.2f s' % (state, code, took))
                self.assertEqual(code, 0)
                if running is None:
                    self.assertEqual(self.service.paths(), [])
                    continue
                if not running.connected():
                    # Its engine connected while --quit waited; the events
                    # wait in the connection.
                    running.accept(HANG_LIMIT)
                self.assertEnded(running)
                running.close()


class WorkingFolderTest(SessionTestCase):
    def test_a_start_from_system32_behaves_as_one_from_the_program_folder(self):
        seen = {}
        for name, folder in (('program folder', OUT), ('System32', SYSTEM32)):
            with self.subTest(name):
                del self.service.requests[:]
                s = self.start(cwd=folder)
                hello = s.wait_for('hello', timeout=HANG_LIMIT)
                window = check_started_up(self, s, hello, 'UI_HOST_WIN32_WINDOW', '')
                log_path = s.call(VPN, 'getLogFilePath')
                s.send(WINDOW, encode_method_call('exitApp'))
                self.assertEnded(s)
                seen[name] = (dict(hello, argv=hello['argv'][1:]), window['width'],
                              window['height'], log_path.kind, log_path.value)
                s.close()
        self.assertEqual(seen['System32'], seen['program folder'])


if __name__ == '__main__':
    unittest.main()
