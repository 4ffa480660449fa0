"""scripts/run after the build: runs devozore.exe from the output folder under
Wine, in a prefix of its own, holding the lock of 127.0.0.1:5431. The output
folder is made the program's installation in the prefix's Program Files
(C:\Program Files\Devozore, through a symbolic link), the one place the
program sets up its service from.

With a display ($DISPLAY) the window is the user's until they quit. Without
one, an Xvfb of its own shows a scripted tour through the test driver: set
up the service, connect, disconnect, hide, show, quit, with a screenshot
after each step, each answer, and what the service received. The exit code
is 0 only when every step gave the expected answer.

usage, from the repository's root:
  python3 -m scripts.run OUT_DIR [--tour] [-- ARGS FOR devozore.exe]"""

import json
import os
import subprocess
import sys
import time

from harness.channel_codec import Answer, DecodeError, decode_answer
from harness.driver import DriverError, Session
from harness.paths import install_in_program_files
from harness.wine_session import (SERVICE_NAME, SERVICE_PORT, display_session, port_listening,
                                  say, screenshot)

# Each demo UI button of the tour and the answer it must bring.
BUTTON_STEPS = [
    ('setup', 'vpnSetup', Answer('success', value='ok'), 180),
    ('connect', 'vpnStart', Answer('success', value='VPN Started'), 60),
    ('disconnect', 'vpnStop', Answer('success', value='VPN Stopped'), 60),
]
# What the service must have received by the end: the tour's start and stop,
# and the stop the host sends when it exits.
EXPECTED_REQUESTS = [('POST', '/start'), ('POST', '/stop'), ('POST', '/stop')]


class StepFailed(Exception):
    pass


def check(condition, problem):
    if not condition:
        raise StepFailed(problem)


class Tour:
    def __init__(self, out_dir, exe, prefix, shots_dir, args):
        self.exe = exe
        self.log_path = os.path.join(out_dir, 'service', 'requests.jsonl')
        self.prefix = prefix
        self.display = prefix.display
        self.shots_dir = shots_dir
        self.args = args
        self.shot_number = 0
        self.passed = []

    def shot(self, name, session=None):
        if session is not None:
            # The demo UI repaints its answer after it reports it: one round
            # trip through the window thread, then a moment for the paint.
            session.window(timeout=10)
            time.sleep(0.5)
        self.shot_number += 1
        screenshot(self.display, os.path.join(self.shots_dir, '%02d-%s.png'
                                              % (self.shot_number, name)))

    def wait_visible(self, session, visible, timeout):
        say('  waiting up to %d s for the window to be %s'
            % (timeout, 'visible' if visible else 'hidden'))
        deadline = time.monotonic() + timeout
        while True:
            window = session.window(timeout=10)
            if window['visible'] == visible:
                return window
            check(time.monotonic() < deadline, 'the window stayed %s'
                  % ('hidden' if visible else 'visible'))
            time.sleep(0.1)

    def answer_of(self, session, method, timeout):
        say('  waiting up to %d s for the answer to %s' % (timeout, method))
        event = session.wait_for('ui-answer', timeout, method=method)
        say('  answer: %s' % event['text'])
        try:
            return decode_answer(bytes.fromhex(event['bytes']))
        except (ValueError, DecodeError) as problem:
            raise StepFailed('the answer to %s does not decode: %s' % (method, problem))

    def step(self, name, action):
        say('step: %s' % name)
        action()
        self.passed.append(name)
        say('  ok')

    def run(self):
        os.makedirs(self.shots_dir, exist_ok=True)
        for old in os.listdir(self.shots_dir):
            if old.endswith('.png'):
                os.remove(os.path.join(self.shots_dir, old))
        log_start = os.path.getsize(self.log_path) if os.path.isfile(self.log_path) else 0
        say('screenshots go to %s' % self.shots_dir)
        check(not port_listening(), 'something already listens on port %d' % SERVICE_PORT)
        check(not self.prefix.service_registered(),
              'the service %s is registered before the tour' % SERVICE_NAME)
        say('step: start devozore.exe (waiting up to 90 s for the driver connection)')
        session = Session(self.exe, self.args, env=self.prefix.env, connect_timeout=90)
        try:
            self.tour(session)
        finally:
            session.close()
            # What the service received is shown whatever became of the tour.
            requests = self.received(log_start)
        check(requests == EXPECTED_REQUESTS, 'the service received %r, expected %r'
              % (requests, EXPECTED_REQUESTS))

    def tour(self, s):
        def start():
            say('  waiting up to 60 s for the first frame')
            s.wait_for('first-frame', 60)
            check(self.wait_visible(s, True, 10)['visible'], 'the window is hidden')
            check(not port_listening(),
                  'port %d listens before "Set up service"' % SERVICE_PORT)
            self.shot('started', s)
        self.step('start', start)

        for button, method, expected, timeout in BUTTON_STEPS:
            def press(button=button, method=method, expected=expected, timeout=timeout):
                s.click(button)
                answer = self.answer_of(s, method, timeout)
                check(answer == expected, '%s answered %r, expected %r'
                      % (method, answer, expected))
                if button == 'setup':
                    check(self.prefix.service_registered(),
                          'the service %s is not registered' % SERVICE_NAME)
                    check(port_listening(), 'nothing listens on port %d' % SERVICE_PORT)
                    say('  the service %s is registered and listens on 127.0.0.1:%d'
                        % (SERVICE_NAME, SERVICE_PORT))
                self.shot(button, s)
            self.step(button, press)

        def hide():
            s.click('hide')
            self.wait_visible(s, False, 5)
            self.shot('hidden')
        self.step('hide', hide)

        def show():
            answer = self.answer_of(s, 'showMainWindow', 20)
            check(answer == Answer('success'), 'showMainWindow answered %r' % answer)
            self.wait_visible(s, True, 10)
            self.shot('shown', s)
        self.step('show', show)

        def quit_app():
            s.click('quit')
            say('  waiting up to 30 s for the engine to shut down')
            s.wait_for('shutdown', 30)
            say('  waiting up to 60 s for devozore.exe to exit')
            code = s.wait_exit(60)
            say('  exit code: %d' % code)
            check(code == 0, 'devozore.exe exited with %d' % code)
            self.shot('quit')
        self.step('quit', quit_app)

    def received(self, log_start):
        say('the service received (%s):' % self.log_path)
        requests = []
        if os.path.isfile(self.log_path):
            with open(self.log_path, 'rb') as log:
                log.seek(log_start)
                for line in log.read().decode('utf-8', 'replace').splitlines():
                    try:
                        record = json.loads(line)
                    except ValueError:
                        say('  (not JSON) %s' % line[:200])
                        continue
                    requests.append((record.get('method'), record.get('target')))
                    say('  %s -> %s %s' % (record.get('request_line'), record.get('answer'),
                                           record.get('body', '')[:300]))
        return requests


def interactive(exe, prefix, args):
    say('running devozore.exe on display %s; quit it to end' % prefix.env['DISPLAY'])
    program = subprocess.Popen([prefix.wine, exe] + args, cwd=os.path.dirname(exe),
                               env=prefix.wine_env, stdin=subprocess.DEVNULL)
    try:
        code = program.wait()
    finally:
        if program.poll() is None:
            program.kill()
            program.wait(30)
    say('devozore.exe exited with %d' % code)
    return code


def main(argv):
    out_dir = os.path.abspath(argv[0])
    rest = argv[1:]
    tour = '--tour' in rest[:1]
    if tour:
        rest = rest[1:]
    if rest[:1] == ['--']:
        rest = rest[1:]
    if not os.path.isfile(os.path.join(out_dir, 'devozore.exe')):
        raise SystemExit('%s holds no devozore.exe' % out_dir)
    build_dir = os.path.dirname(out_dir)
    display = os.environ.get('DISPLAY')
    if not display:
        tour = True
    with display_session(os.path.join(build_dir, 'wineprefix-run'),
                         None if tour else display) as prefix:
        prefix.remove_service()
        exe = install_in_program_files(prefix.path, out_dir)
        say('installed as C:\\Program Files\\Devozore (a link to %s)' % out_dir)
        if not tour:
            return interactive(exe, prefix, rest)
        t = Tour(out_dir, exe, prefix, os.path.join(build_dir, 'tour'), rest)
        try:
            t.run()
        except (StepFailed, DriverError) as problem:
            say('FAILED after %s: %s' % (', '.join(t.passed) or 'no step', problem))
            return 1
        say('tour passed: %s; screenshots in %s' % (', '.join(t.passed), t.shots_dir))
        return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        say('interrupted; everything of this run has been ended')
        sys.exit(130)
