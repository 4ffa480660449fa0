"""The engine stand-in's test-driver protocol and engine behaviour, driven
through the stand-in's own small test host (tests/standin_host), whose path
is in the STANDIN_HOST environment variable."""

import os
import shutil
import tempfile
import unittest

from harness import channel_codec
from harness.driver import WM_CLOSE, WM_FONTCHANGE, Session
from harness.e2e import VPN, require_built
from harness.start_up_checks import check_started_up

HOST = os.environ.get('STANDIN_HOST', '')


def setUpModule():
    require_built('STANDIN_HOST')


class StandinTest(unittest.TestCase):
    def start(self, *args, **kwargs):
        session = Session(HOST, args, **kwargs)
        self.addCleanup(session.close)
        return session

    def assertNoFaults(self, session):
        self.assertEqual(session.events('fault'), [])

    def test_start_up_events(self):
        s = self.start('--flag', 'two words', 'ünï')
        hello = s.wait_for('hello')
        self.assertIs(s.events()[0], hello)
        self.assertEqual(hello['argv'], ['--driver=%d' % s.port, '--flag', 'two words', 'ünï'])
        check_started_up(self, s, hello, 'STANDIN_TEST_HOST', 'standin host')
        self.assertNoFaults(s)

    def test_messages_and_replies(self):
        s = self.start()
        cases = [
            # (name, channel, bytes sent, expected outcome event fields)
            ('answer on the window thread', 'echo',
             channel_codec.encode_method_call('ping', {'k': [1, 2]}),
             {'event': 'reply', 'bytes': channel_codec.encode_success('ping').hex()}),
            ('answer from a worker thread', 'async', channel_codec.encode_method_call('later'),
             {'event': 'reply', 'bytes': channel_codec.encode_success('later').hex()}),
            ('empty message, empty answer', 'echo', b'', {'event': 'reply', 'bytes': ''}),
            ('channel without a handler', 'nobody', channel_codec.encode_method_call('x'),
             {'event': 'unhandled'}),
        ]
        for name, channel, data, expected in cases:
            with self.subTest(name):
                event = s.outcome(s.send(channel, data))
                self.assertEqual({k: event[k] for k in expected}, expected)
        self.assertNoFaults(s)

    def test_worker_answers_keep_their_ids(self):
        s = self.start()
        ids = {s.send('async', channel_codec.encode_method_call('m%d' % i)): 'm%d' % i
               for i in range(8)}
        for message_id, method in ids.items():
            answer = channel_codec.decode_answer(bytes.fromhex(s.outcome(message_id)['bytes']))
            self.assertEqual(answer.value, method)

    def test_second_response_is_a_fault(self):
        s = self.start()
        s.outcome(s.send('twice', channel_codec.encode_method_call('a')))
        self.assertIn('already answered', s.wait_for('fault')['message'])
        self.assertEqual(len(s.events('reply')), 1)

    def test_bad_lines_are_answered_and_ignored(self):
        s = self.start()
        for line in ['bogus', 'send x echo 00', 'send 1 echo 0', 'send 1 echo zz',
                     'post a 0 0', 'window', 'click nothing', '']:
            with self.subTest(line=line):
                s.line(line)
                s.wait_for('bad-line', line=line)
        s.line('x' * (5 << 20))
        s.wait_for('bad-line', line='(line too long)')
        self.assertEqual(s.call('echo', 'still'), channel_codec.Answer('success', value='still'))

    def test_posted_messages_reach_the_top_level_window(self):
        s = self.start()
        s.wait_for('first-frame')
        s.post(WM_FONTCHANGE)
        s.wait_for('fonts-reloaded')
        s.post(WM_CLOSE)
        s.wait_for('shutdown')
        s.wait_closed()
        self.assertEqual(s.wait_exit(), 0)

    def test_answer_after_the_engine_ended_is_dropped(self):
        s = self.start()
        message_id = s.send('exit', channel_codec.encode_method_call('bye'))
        s.wait_for('shutdown')
        self.assertEqual(s.wait_exit(), 0)
        s.wait_closed()
        self.assertEqual([e for e in s.events() if e.get('id') == message_id], [])
        self.assertNoFaults(s)

    def test_demo_ui_call_carries_the_parameter_file(self):
        s = self.start()
        s.click('connect')
        call = s.wait_for('ui-call')
        self.assertEqual(call['channel'], VPN)
        method, arguments = channel_codec.decode_method_call(bytes.fromhex(call['bytes']))
        self.assertEqual(method, 'vpnStart')
        self.assertEqual(arguments['servers'], ['203.0.113.10:443', '203.0.113.11:443'])
        self.assertEqual(arguments['token'], 'demo-token-2f9c')
        self.assertEqual(arguments['settings']['enableSmartRoute'], True)
        self.assertEqual(arguments['settings']['disableTUN'], False)
        answer = s.wait_for('ui-answer', id=call['id'])
        self.assertEqual(answer['text'], 'ok: "vpnStart"')
        s.click('logfile')
        s.wait_for('ui-answer', method='getLogFilePath')

    def test_runs_from_any_working_folder(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        s = self.start(cwd=folder)
        s.wait_for('first-frame')
        self.assertEqual(s.call('echo', 'here').value, 'here')

    def test_missing_data_fails_the_start(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for name in os.listdir(os.path.dirname(HOST)):
            if name.endswith(('.exe', '.dll')):
                shutil.copy(os.path.join(os.path.dirname(HOST), name), folder)
        session = Session(os.path.join(folder, os.path.basename(HOST)),
                          expect_connection=False)
        self.addCleanup(session.close)
        self.assertEqual(session.wait_exit(), 1)
        self.assertIn('cannot find the UI code', session.output())
        self.assertFalse(session.connected())

    def test_view_controller_can_be_made_to_fail(self):
        s = self.start('--fail-view-controller', expect_connection=False)
        self.assertEqual(s.wait_exit(), 1)
        self.assertIn('view controller refused', s.output())


if __name__ == '__main__':
    unittest.main()
