"""End-to-end tests of devozore.exe under Wine: the product with the engine
and plug-in stand-ins, driven over the engine stand-in's test-driver
connection, with the local VPN service played by a recorder on
127.0.0.1:5431 (harness/e2e.py says where the program and its prefix are)."""

import json
import os
import shutil
import tempfile
import time
import unittest

from harness.channel_codec import decode_answer, encode_method_call
from harness.driver import WM_CLOSE, WM_DPICHANGED, WM_FONTCHANGE, Session
from harness.e2e import (EXE, NOT_IMPLEMENTED, OUT, PREFIX, VPN, WINDOW, HostTestCase, error,
                         ok, remove_service, require_built, wine)
from harness.paths import install_in_program_files
from harness.port_lock import PortLock
from harness.start_up_checks import check_started_up

def setUpModule():
    require_built('DEVOZORE_EXE')


class HostTest(HostTestCase):
    def test_start_up(self):
        s = self.start('--flag', 'ünï code')
        hello = s.wait_for('hello')
        # The stop request of the window's creation came first.
        self.assertEqual(self.service.paths(), [('POST', '/stop')])
        stop = self.service.requests[0]
        self.assertEqual(stop.body, b'')
        self.assertIn(('Content-Type', 'application/json'), stop.headers)
        self.assertIn(('User-Agent', 'VidevoraDoviror/1.0'), stop.headers)
        self.assertEqual(hello['argv'], ['--driver=%d' % s.port, '--flag', 'ünï code'])
        window = check_started_up(self, s, hello, 'UI_HOST_WIN32_WINDOW', '')
        self.assertLessEqual(abs(window['width'] - 480), 1, window)
        self.assertLessEqual(abs(window['height'] - 720), 1, window)
        self.assertNoFaults(s)

    def test_method_dispatch(self):
        s = self.started()
        cases = [
            (WINDOW, 'showMainWindow', None, ok()),
            (WINDOW, 'vpnStart', {}, NOT_IMPLEMENTED),
            (WINDOW, 'getLogFilePath', None, NOT_IMPLEMENTED),
            (WINDOW, 'showmainwindow', None, NOT_IMPLEMENTED),
            (VPN, 'showMainWindow', None, ok('ok')),
            (VPN, 'exitApp', None, NOT_IMPLEMENTED),
            (VPN, 'vpnStart ', {}, NOT_IMPLEMENTED),
            (VPN, 'VPNSTART', {}, NOT_IMPLEMENTED),
            (VPN, '', None, NOT_IMPLEMENTED),
            (VPN, 'vpnStart', None, error('INVALID_ARGUMENTS', 'vpnStart expects a map')),
            (VPN, 'vpnStart', ['a'], error('INVALID_ARGUMENTS', 'vpnStart expects a map')),
            (VPN, 'vpnStart', 'x', error('INVALID_ARGUMENTS', 'vpnStart expects a map')),
        ]
        for channel, method, arguments, expected in cases:
            with self.subTest(channel=channel, method=method, arguments=arguments):
                self.assertEqual(s.call(channel, method, arguments), expected)
        log = s.call(VPN, 'getLogFilePath')
        self.assertEqual(log.kind, 'success')
        self.assertTrue(log.value.endswith('\\Devozore\\log\\app.log'), log.value)
        self.assertEqual(self.service.paths(), [('POST', '/stop')])
        self.assertNoFaults(s)

    def test_undecodable_messages_get_the_empty_answer(self):
        s = self.started()
        for name, data in [('name is an integer', bytes.fromhex('0301000000')),
                           ('empty message', b''), ('unknown tag', bytes.fromhex('0f'))]:
            with self.subTest(name):
                self.assertEqual(s.outcome(s.send(VPN, data))['bytes'], '')
        self.assertEqual(s.call(VPN, 'showMainWindow'), ok('ok'))

    def test_vpn_start_sends_the_request(self):
        s = self.started()
        arguments = {
            'servers': ['a.example:443', 7, '', 'b.example:443'],
            'backup_servers': [],
            'token': 'tok"en\\',
            'donotRoute': ['10.0.0.0/8'],
            'settings': {'dns': '9.9.9.9', 'httpProxy': '', 'disableTUN': True,
                         'enableSmartRoute': False},
        }
        self.assertEqual(s.call(VPN, 'vpnStart', arguments), ok('VPN Started'))
        body = self.service.wait_for('/start')[0].body
        request = json.loads(body, object_pairs_hook=lambda pairs: pairs)
        self.assertEqual([key for key, _ in request],
                         ['servers', 'token', 'protected_ip', 'dns', 'enable_tun', 'work_dir',
                          'dns_cache'])
        fields = dict(request)
        self.assertEqual(fields['servers'], 'a.example:443,b.example:443')
        self.assertEqual(fields['token'], 'tok"en\\')
        self.assertEqual(fields['protected_ip'], '10.0.0.0/8')
        self.assertEqual(fields['dns'], '9.9.9.9')
        self.assertIs(fields['enable_tun'], False)
        self.assertTrue(fields['work_dir'].endswith('\\Devozore'), fields['work_dir'])
        self.assertIs(fields['dns_cache'], True)
        self.assertNotIn(b' ', body.replace(b'a.example', b''))

    def test_vpn_answers_follow_the_service(self):
        s = self.started()
        self.service.status = 500
        start = s.call(VPN, 'vpnStart', {'servers': ['a'], 'token': 't'})
        self.assertEqual(start, error('VPN_START_FAILED', 'Service responded with code: 500'))
        self.service.status = 204
        self.assertEqual(s.call(VPN, 'vpnStop'), ok('VPN Stopped'))
        self.service.status = 200
        self.assertEqual(s.call(VPN, 'vpnStop', {'ignored': 1}), ok('VPN Stopped'))
        self.assertEqual(self.service.paths()[1:],
                         [('POST', '/start'), ('POST', '/stop'), ('POST', '/stop')])

    def test_slow_service_keeps_the_window_thread_free(self):
        s = self.started()
        self.service.hold()
        first = s.send(VPN, encode_method_call('vpnStart', {'servers': ['a'], 'token': '1'}))
        second = s.send(VPN, encode_method_call('vpnStart', {'servers': ['b'], 'token': '2'}))
        self.assertEqual(len(self.service.wait_for('/start', count=2)), 2)
        # Both workers wait for the service; the window thread still answers.
        self.assertEqual(s.call(VPN, 'showMainWindow'), ok('ok'))
        self.assertTrue(s.call(VPN, 'getLogFilePath').value.endswith('\\log\\app.log'))
        self.assertEqual([e for e in s.events('reply') if e['id'] in (first, second)], [])
        self.service.release()
        for message_id in (first, second):
            answer = decode_answer(bytes.fromhex(s.outcome(message_id)['bytes']))
            self.assertEqual(answer, ok('VPN Started'))

    def test_back_to_back_short_workers_are_each_answered_once(self):
        # Workers that end at once (the arguments fail validation) started
        # back to back: none may be lost or run twice.
        s = self.started()
        ids = [s.send(VPN, encode_method_call('vpnStart', {'token': str(i)})) for i in range(150)]
        expected = error('VPN_START_FAILED', 'Missing servers argument')
        for message_id in ids:
            self.assertEqual(decode_answer(bytes.fromhex(s.outcome(message_id)['bytes'])), expected)
        self.assertEqual(s.call(VPN, 'getLogFilePath').kind, 'success')
        replies = [e['id'] for e in s.events('reply') if e['id'] in ids]
        self.assertEqual(sorted(replies), sorted(ids))
        self.assertEqual(self.service.paths(), [('POST', '/stop')])

    def test_close_hides_and_show_brings_back(self):
        s = self.started()
        s.post(WM_CLOSE)
        deadline = time.monotonic() + 60
        while s.window()['visible']:
            self.assertLess(time.monotonic(), deadline, 'the window stayed visible')
            time.sleep(0.1)
        self.assertEqual(s.events('shutdown'), [])
        self.assertEqual(s.call(VPN, 'showMainWindow'), ok('ok'))
        self.assertTrue(s.window()['visible'])
        self.assertEqual(s.call(WINDOW, 'showMainWindow'), ok())
        self.assertEqual(self.service.paths(), [('POST', '/stop')])

    def test_demo_ui_hide_then_show(self):
        s = self.started()
        s.click('hide')
        # The demo UI shows the window again 2 s after hiding it: it must be
        # seen hidden before that answer comes.
        while s.window()['visible']:
            self.assertEqual(s.events('ui-answer'), [], 'the window was not hidden')
        answer = s.wait_for('ui-answer', method='showMainWindow', timeout=60)
        self.assertEqual(answer['text'], 'ok: null')
        self.assertTrue(s.window()['visible'])
        self.assertEqual(s.events('shutdown'), [])

    def test_dpi_change_without_a_rectangle_changes_nothing(self):
        s = self.started()
        def placement():
            window = s.window()
            return [window[key] for key in ('visible', 'x', 'y', 'width', 'height')]
        before = placement()
        s.post(WM_DPICHANGED, 0x00900090, 0)
        self.assertEqual(placement(), before)
        self.assertEqual(s.call(VPN, 'showMainWindow'), ok('ok'))
        self.assertNoFaults(s)

    def test_font_change_reloads_fonts(self):
        s = self.started()
        s.post(WM_FONTCHANGE)
        s.wait_for('fonts-reloaded')

    def test_exit_app_stops_the_vpn_and_ends(self):
        s = self.started()
        message_id = s.send(WINDOW, encode_method_call('exitApp'))
        s.wait_for('shutdown')
        self.assertEqual(s.wait_exit(), 0)
        s.wait_closed()
        self.assertEqual(self.service.paths(), [('POST', '/stop'), ('POST', '/stop')])
        # The answer came after the engine had ended and was dropped.
        self.assertEqual([e for e in s.events() if e.get('id') == message_id], [])
        self.assertNoFaults(s)

    def test_starts_from_any_working_folder(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        s = self.started(cwd=folder)
        self.assertEqual(s.call(VPN, 'showMainWindow'), ok('ok'))

    def test_view_controller_failure_exits_1(self):
        s = self.start('--fail-view-controller', expect_connection=False)
        self.assertEqual(s.wait_exit(), 1)
        self.assertIn('Failed to create view controller.', s.output())

    def test_demo_ui_connect_sends_the_parameter_file(self):
        s = self.started()
        s.click('connect')
        answer = s.wait_for('ui-answer', method='vpnStart')
        self.assertEqual(answer['text'], 'ok: "VPN Started"')
        fields = json.loads(self.service.wait_for('/start')[0].body)
        self.assertEqual(fields['servers'], '203.0.113.10:443,203.0.113.11:443')
        self.assertEqual(fields['token'], 'demo-token-2f9c')


class SetupTest(unittest.TestCase):
    """"vpnSetup" with the service stand-in and its install script in the
    output folder's service\ folder, registered in this run's Wine prefix:
    from the output folder made the installation in the prefix's Program
    Files, and from the output folder itself, outside Program Files, where
    it runs and starts nothing."""

    SERVICE_LOG = os.path.join(OUT, 'service', 'requests.jsonl')

    def sc(self, *args):
        return wine(PREFIX, 'sc', *args, timeout=120)[0]

    def setUp(self):
        lock = PortLock()
        self.addCleanup(lock.release)
        remove_service(PREFIX)
        self.addCleanup(remove_service, PREFIX)
        if os.path.exists(self.SERVICE_LOG):
            os.remove(self.SERVICE_LOG)

    def test_setup_installs_and_starts_the_service(self):
        installed = install_in_program_files(PREFIX, OUT)
        s = Session(installed, env={'DEVOZORE_WINEPREFIX': PREFIX})
        self.addCleanup(s.close)
        s.wait_for('first-frame')
        self.assertEqual(s.call(VPN, 'vpnSetup', timeout=150), ok('ok'))
        self.assertEqual(s.call(VPN, 'vpnStart', {'servers': ['a'], 'token': 't'}),
                         ok('VPN Started'))
        with open(self.SERVICE_LOG, encoding='utf-8') as log:
            targets = [json.loads(line)['target'] for line in log]
        self.assertEqual(targets, ['/start'])
        began = time.monotonic()
        self.assertEqual(s.call(VPN, 'vpnSetup', timeout=60), ok('ok'))
        self.assertLess(time.monotonic() - began, 20)

    def test_setup_runs_nothing_outside_program_files(self):
        s = Session(EXE, env={'DEVOZORE_WINEPREFIX': PREFIX})
        self.addCleanup(s.close)
        s.wait_for('first-frame')
        self.assertEqual(s.call(VPN, 'vpnSetup', timeout=60), error(
            'VPN_SETUP_FAILED',
            'Service folder is not protected; install Devozore with its installer'))
        self.assertNotEqual(self.sc('query', 'DevozORE'), 0)
        self.assertFalse(os.path.exists(self.SERVICE_LOG))


if __name__ == '__main__':
    unittest.main()
