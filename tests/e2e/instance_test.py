"""End-to-end tests under Wine of what a person meets around devozore.exe:
one instance per user (a later launch shows the running window and ends),
and a window that comes up and an application that ends whatever the local
VPN service does. The service is played by the recorder on 127.0.0.1:5431
under the port lock; each launch is driven over the engine stand-in's
test-driver connection. Measured times are written to standard error."""

import time
import unittest

from harness.channel_codec import encode_method_call
from harness.driver import SC_MINIMIZE, WM_CLOSE, WM_SYSCOMMAND, DriverError
from harness.e2e import HANG_LIMIT, STOP, WINDOW, HostTestCase, note, require_built

# The product's promise for a service that never answers, kept as asserted
# bounds; the product's own limits (2 s for each stop) are well inside them.
FIRST_FRAME_LIMIT = 5.0
EXIT_LIMIT = 5.0


def setUpModule():
    require_built('DEVOZORE_EXE')


class SingleInstanceTest(HostTestCase):
    def test_second_launch_shows_the_running_window_and_ends(self):
        s = self.started()
        shown = s.window()
        for state in ('visible', 'hidden', 'minimized'):
            with self.subTest(first_window=state):
                if state == 'hidden':
                    s.post(WM_CLOSE)
                    self.wait_until_hidden(s)
                    self.assertFalse(s.window()['foreground'])
                if state == 'minimized':
                    s.post(WM_SYSCOMMAND, SC_MINIMIZE)
                    deadline = time.monotonic() + HANG_LIMIT
                    while s.window()['width'] == shown['width']:
                        self.assertLess(time.monotonic(), deadline, 'not minimized')
                code, took = self.launch_again()
                note('second launch (first window %s): exit %d after %.2f s'
                     % (state, code, took))
                self.assertEqual(code, 0)
                self.assertLess(took, HANG_LIMIT)
                window = s.window()
                self.assertTrue(window['visible'], window)
                self.assertTrue(window['foreground'], window)
                self.assertTrue(window['focused'], window)
                self.assertEqual((window['x'], window['y'], window['width'], window['height']),
                                 (shown['x'], shown['y'], shown['width'], shown['height']))
        # Only the first instance's start-up stop: the later launches sent
        # nothing, and the running tunnel was left alone.
        self.assertEqual(self.service.paths(), [STOP])
        self.assertEqual(s.events('shutdown'), [])
        self.assertEqual(len(s.events('hello')), 1)

    def test_launch_after_the_first_instance_ended_starts_normally(self):
        for how in ('exitApp', 'killed'):
            with self.subTest(first_instance=how):
                del self.service.requests[:]
                first = self.started()
                if how == 'exitApp':
                    first.send(WINDOW, encode_method_call('exitApp'))
                    self.assertEqual(first.wait_exit(HANG_LIMIT), 0)
                else:
                    # Ends without letting go of its claim, as after a crash.
                    first.proc.kill()
                    first.proc.wait(HANG_LIMIT)
                began = time.monotonic()
                s = self.started()
                note('launch after the first instance was %s: first frame after %.2f s'
                     % (how, time.monotonic() - began))
                self.assertTrue(s.window()['visible'])
                expected = [STOP, STOP, STOP] if how == 'exitApp' else [STOP, STOP]
                self.assertEqual(self.service.paths(), expected)
                s.close()

    def test_launches_at_once_make_one_instance(self):
        a = self.start(expect_connection=False)
        b = self.start(expect_connection=False)
        deadline = time.monotonic() + HANG_LIMIT
        while a.proc.poll() is None and b.proc.poll() is None:
            self.assertLess(time.monotonic(), deadline, 'neither launch ended')
            time.sleep(0.05)
        later, first = (a, b) if a.proc.poll() is not None else (b, a)
        self.assertEqual(later.proc.returncode, 0, later.output())
        first.accept(HANG_LIMIT)
        first.wait_for('first-frame', timeout=HANG_LIMIT)
        with self.assertRaises(DriverError):
            later.accept(1)
        self.assertTrue(first.window()['visible'])
        self.assertEqual(self.service.paths(), [STOP])

    def test_launch_while_the_first_instance_is_ending_starts_normally(self):
        first = self.started()
        # The teardown's stop waits for a service that never answers, so the
        # first instance's window is being destroyed for about a second.
        self.service.mode = 'silent'
        first.send(WINDOW, encode_method_call('exitApp'))
        self.service.wait_for('/stop', count=2, timeout=HANG_LIMIT)
        s = self.start()
        self.assertEqual(first.wait_exit(HANG_LIMIT), 0)
        s.wait_for('first-frame', timeout=HANG_LIMIT)
        self.assertTrue(s.window()['visible'])
        self.assertEqual(self.service.paths(), [STOP, STOP, STOP])


class UnansweringServiceTest(HostTestCase):
    def run_once(self):
        """Launch, first frame, "exitApp", exit; returns the seconds to the
        first frame, the seconds from "exitApp" to the exit, and the raw
        requests the service got."""
        del self.service.requests[:]
        began = time.monotonic()
        s = self.start()
        s.wait_for('first-frame', timeout=HANG_LIMIT)
        first_frame = time.monotonic() - began
        self.assertTrue(s.window()['visible'])
        asked = time.monotonic()
        s.send(WINDOW, encode_method_call('exitApp'))
        self.assertEqual(s.wait_exit(HANG_LIMIT), 0, s.output())
        ended = time.monotonic() - asked
        s.close()
        return first_frame, ended, [r.raw for r in self.service.requests]

    def test_window_comes_up_and_exit_ends_whatever_the_service_does(self):
        first_frame, ended, normal = self.run_once()
        note('answering service: first frame after %.2f s, exit %.2f s after "exitApp"'
             % (first_frame, ended))
        self.assertEqual(len(normal), 2)
        self.assertTrue(normal[0].startswith(b'POST /stop HTTP/1.1\r\n'), normal[0])
        for mode, delay in (('silent', 0), ('close', 0), ('answer', 60)):
            name = 'slow' if delay else mode
            with self.subTest(service=name):
                self.service.mode, self.service.delay = mode, delay
                first_frame, ended, raw = self.run_once()
                note('%s service: first frame after %.2f s, exit %.2f s after "exitApp"'
                     % (name, first_frame, ended))
                self.assertLess(first_frame, FIRST_FRAME_LIMIT)
                self.assertLess(ended, EXIT_LIMIT)
                self.assertEqual(raw, normal)


if __name__ == '__main__':
    unittest.main()
