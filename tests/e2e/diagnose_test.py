"""End-to-end test under Wine of `devozore.exe --diagnose`, the report that
support asks for when the VPN will not connect: one table of states of the
machine (nothing installed; the service stand-in installed from Program
Files and running, or stopped; port 5431 held by another program; a copy
outside Program Files; a service that takes connections and never answers;
a report file that cannot be written), each with the lines and the exit
code it must give. In every state the report ends within 10 s, the port's
listener sees no request (the recorder on 127.0.0.1:5431, or the stand-in
service's request log), no user interface starts, and the instance that
runs beside it keeps running."""

import glob
import os
import re
import shutil
import tempfile
import time
import unittest

from harness.driver import DriverError, Session
from harness.e2e import (EXE, HANG_LIMIT, OUT, PREFIX, VPN, note, ok, remove_service,
                         require_built, wine)
from harness.paths import install_in_program_files, windows_path
from harness.port_lock import PortLock
from harness.service_recorder import ServiceRecorder

# The product's promise: the whole report within 10 s, whatever the service.
REPORT_LIMIT = 10.0
SERVICE_LOG = os.path.join(OUT, 'service', 'requests.jsonl')
INSTALLED = r'C:\Program Files\Devozore'
RUN_KEY = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
LINE = re.compile(r'^(ok|problem|info) +([a-z0-9 -]+): (.*)$')
# A minidump of an access violation, as small as the reader takes it: the
# header, one directory entry (the exception stream) and the stream.
DUMP = (b'MDMP' + (0xA793).to_bytes(4, 'little') + (1).to_bytes(4, 'little')
        + (32).to_bytes(4, 'little') + bytes(16)
        + (6).to_bytes(4, 'little') + (168).to_bytes(4, 'little') + (44).to_bytes(4, 'little')
        + bytes(8) + (0xC0000005).to_bytes(4, 'little') + bytes(164))

# A check that Wine's Service Control Manager failed with error 6.
WINE_SCM_SLIP = re.compile(
    r'could not be checked: the Service Control Manager answered error 6\r?$', re.M)

# The states: how the machine is set up, and what the report says. `port`:
# who listens on 127.0.0.1:5431 ('free', 'recorder', 'silent recorder' or
# 'service', the stand-in); `service`: 'none', 'registered' (never
# started), 'running' or 'stopped' (both set up by install_service.bat);
# `copy`: the program run, 'installed' (in Program Files) or 'output' (the
# build's output folder); `to`: 'file', 'stdout' or 'unwritable'.
STATES = [
    dict(name='nothing installed', port='free', service='none', copy='installed', to='file',
         dump=True, code=1, lines={
             'program folder': ('ok', INSTALLED + ': under Program Files'),
             'files': ('ok', 'all present: ui_engine.dll'),
             'signatures': ('info', 'no module is signed (an unsigned build)'),
             'service registration': ('problem', 'DevozORE is not registered'),
             'service state': ('info', 'DevozORE is not registered'),
             'port 5431': ('info', 'nothing listens at 127.0.0.1:5431'),
             'reachable': ('info', 'nothing takes connections at 127.0.0.1:5431'),
             'data folder': ('ok', r'\Devozore: a test file was written and removed'),
             'crash dumps': ('info', 'exception 0xC0000005 (access violation)'),
             'sign-in start': ('info', 'no Run value'),
         }),
    dict(name='installed from Program Files and running', port='service', service='running',
         copy='installed', to='stdout', run_value=True, code=0, lines={
             'service registration': ('ok', r'DevozORE runs "%s\service\devozore_service.exe", '
                                      'demand start' % INSTALLED),
             'service state': ('ok', 'running, process '),
             'port 5431': ('info', 'listening at 127.0.0.1 by an owner Windows cannot tell'),
             'reachable': ('ok', '127.0.0.1:5431 took a connection'),
             'sign-in start': ('ok', r'\Run\Devozore starts "%s\devozore.exe" --hidden, this copy'
                               % INSTALLED),
         }),
    dict(name='installed but stopped', port='free', service='stopped', copy='installed',
         to='file', code=0, lines={
             'service registration': ('ok', 'demand start'),
             'service state': ('info', 'stopped (the program\'s set-up starts it)'),
             'port 5431': ('info', 'nothing listens'),
             'reachable': ('info', '(DevozORE is not running)'),
         }),
    dict(name='port held by another program while the service is stopped', port='recorder',
         service='registered', copy='installed', to='file', code=1, lines={
             'service state': ('info', 'stopped'),
             'port 5431': ('info', 'an owner Windows cannot tell'),
             'reachable': ('problem', 'took a connection although DevozORE is not running: '
                           'another program holds the port'),
         }),
    dict(name='a copy outside Program Files', port='service', service='running', copy='output',
         to='file', run_value=True, code=1, lines={
             'program folder': ('problem', ': outside Program Files (C:\\Program Files), so '
                                'setup starts and installs no service from here'),
             'service registration': ('problem', ', not this installation\'s '),
             'reachable': ('ok', 'took a connection'),
             'sign-in start': ('problem', ', not this copy'),
             'running instance': ('info', ', another copy than this one'),
         }),
    dict(name='a service that takes connections and never answers', port='silent recorder',
         service='none', copy='installed', to='file', code=1, lines={
             'reachable': ('problem', 'took a connection although DevozORE is not running'),
         }),
    dict(name='a report file that cannot be written', port='free', service='none',
         copy='installed', to='unwritable', code=2, lines={}),
]


def setUpModule():
    require_built('DEVOZORE_EXE')


def report_lines(text):
    """{check: (verdict, finding)} of a report, and its closing line."""
    rows = text.replace('\r\n', '\n').rstrip('\n').split('\n')
    lines = {}
    for row in rows[:-1]:
        match = LINE.match(row)
        if not match:
            raise AssertionError('not a report line: %r' % row)
        lines[match.group(2)] = (match.group(1), match.group(3))
    return lines, rows[-1]


class DiagnoseTest(unittest.TestCase):
    """Not a HostTestCase: who listens on the port changes from state to
    state (nothing, a recorder, the service stand-in), so the recorder or
    the bare port lock is taken for each state, and the running instance is
    the copy in Program Files."""

    def setUp(self):
        # The prefix first: a new one is made over whatever lies in its place.
        self.assertEqual(wine(PREFIX, 'cmd', '/c', 'exit', '0')[0], 0)
        self.installed = install_in_program_files(PREFIX, OUT)
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def service_state(self):
        code, output = wine(PREFIX, 'sc', 'query', 'DevozORE')
        match = re.search(r'STATE\s*:\s*(\d+)', output)
        return int(match.group(1)) if code == 0 and match else None

    def set_up_service(self, service):
        """Brings the service "DevozORE" into the state wanted; the caller
        holds the port."""
        remove_service(PREFIX)
        if service == 'registered':
            binary = '"%s\\service\\devozore_service.exe"' % INSTALLED
            self.assertEqual(wine(PREFIX, 'sc', 'create', 'DevozORE', 'binPath=', binary,
                                  'start=', 'demand')[0], 0)
        elif service in ('running', 'stopped'):
            script = '%s\\service\\install_service.bat' % INSTALLED
            self.assertEqual(wine(PREFIX, 'cmd', '/c', script)[0], 0)
            self.assertEqual(self.service_state(), 4)
            if service == 'stopped':
                wine(PREFIX, 'sc', 'stop', 'DevozORE')
                deadline = time.monotonic() + HANG_LIMIT
                while self.service_state() != 1:
                    self.assertLess(time.monotonic(), deadline, 'the service did not stop')
                    time.sleep(0.2)

    def diagnose(self, program, to):
        """Runs PROGRAM --diagnose as a launch of its own (with the driver's
        --driver=PORT, which the report must ignore); its exit code, report,
        standard error and the seconds it took. No engine connected."""
        report = os.path.join(self.folder, 'report.txt')
        if os.path.exists(report):
            os.remove(report)
        argument = {'file': '--diagnose=' + windows_path(report), 'stdout': '--diagnose',
                    'unwritable': '--diagnose=' + windows_path(
                        os.path.join(self.folder, 'missing', 'report.txt'))}[to]
        began = time.monotonic()
        run = Session(program, [argument], env={'DEVOZORE_WINEPREFIX': PREFIX},
                      expect_connection=False)
        self.addCleanup(run.close)
        code = run.wait_exit(HANG_LIMIT)
        took = time.monotonic() - began
        with self.assertRaises(DriverError):
            run.accept(1)
        output = run.output()
        if to == 'file':
            self.assertEqual(output, '')
            with open(report, encoding='utf-8', newline='') as file:
                return code, file.read(), '', took
        if to == 'stdout':
            return code, output, '', took
        return code, '', output, took

    def test_each_state_gives_its_report(self):
        self.addCleanup(remove_service, PREFIX)
        lock = PortLock()
        try:
            instance = Session(self.installed, env={'DEVOZORE_WINEPREFIX': PREFIX})
            self.addCleanup(instance.close)
            instance.wait_for('first-frame', timeout=HANG_LIMIT)
        finally:
            lock.release()
        for state in STATES:
            with self.subTest(state['name']):
                self.check_state(state, instance)
        self.assertIsNone(instance.proc.poll())
        self.assertEqual(instance.call(VPN, 'showMainWindow'), ok('ok'))
        self.assertEqual(len(instance.events('hello')), 1)

    def check_state(self, state, instance):
        port = state['port']
        recorder = ServiceRecorder() if 'recorder' in port else None
        lock = None if recorder else PortLock()
        dump = None
        try:
            if port == 'silent recorder':
                recorder.mode = 'silent'
            if os.path.exists(SERVICE_LOG):
                os.remove(SERVICE_LOG)
            self.set_up_service(state['service'])
            if state.get('dump'):
                users = [u for u in glob.glob(os.path.join(PREFIX, 'drive_c', 'users', '*'))
                         if os.path.basename(u) != 'Public']
                crashes = os.path.join(users[0], 'AppData', 'Local', 'Devozore', 'crashes')
                os.makedirs(crashes, exist_ok=True)
                dump = os.path.join(crashes, 'devozore-29991231-235959-999-1.dmp')
                with open(dump, 'wb') as file:
                    file.write(DUMP)
            if state.get('run_value'):
                command = '"%s\\devozore.exe" --hidden' % INSTALLED
                self.assertEqual(wine(PREFIX, 'reg', 'add', RUN_KEY, '/v', 'Devozore',
                                      '/t', 'REG_SZ', '/d', command, '/f')[0], 0)
                self.addCleanup(wine, PREFIX, 'reg', 'delete', RUN_KEY, '/v', 'Devozore', '/f')
            program = self.installed if state['copy'] == 'installed' else EXE
            code, report, errors, took = self.diagnose(program, state['to'])
            if WINE_SCM_SLIP.search(report):
                # Wine's Service Control Manager now and then fails a call
                # with error 6 on a loaded machine (seen once, beside two
                # busy processes); the report says so, as it must, and is
                # taken once more. A fault of the report's own repeats.
                note('%s: taken again after\n%s' % (state['name'], report))
                code, report, errors, took = self.diagnose(program, state['to'])
            note('%s: exit %d after %.2f s\n%s%s' % (state['name'], code, took, report,
                                                    errors))
            if state.get('run_value'):
                wine(PREFIX, 'reg', 'delete', RUN_KEY, '/v', 'Devozore', '/f')
            self.assertEqual(code, state['code'], report + errors)
            self.assertLess(took, REPORT_LIMIT)
            if state['to'] == 'unwritable':
                self.assertIn('the report could not be written to ', errors)
            else:
                self.check_report(state, report, instance)
            if recorder:
                self.assertEqual(recorder.requests, [])
            self.assertFalse(os.path.exists(SERVICE_LOG))
        finally:
            if dump:
                os.remove(dump)
            remove_service(PREFIX)
            if recorder:
                recorder.close()
            else:
                lock.release()

    def check_report(self, state, report, instance):
        lines, closing = report_lines(report)
        self.assertEqual(list(lines), [
            'version', 'program folder', 'files', 'signatures', 'service registration',
            'service state', 'port 5431', 'reachable', 'data folder', 'log file',
            'crash dumps', 'sign-in start', 'running instance'])
        problems = sum(1 for verdict, _ in lines.values() if verdict == 'problem')
        self.assertEqual(closing, '%d problem%s found' % (problems, '' if problems == 1 else 's'))
        self.assertEqual(problems > 0, state['code'] == 1)
        self.assertRegex(lines['version'][1],
                         r'^Devozore 2\.3\.1\+121; Windows \d+\.\d+ build \d+.*; x64 process')
        self.assertRegex(lines['running instance'][1],
                         r'^running in this session, process \d+ \(%s\)'
                         % re.escape(INSTALLED + '\\devozore.exe'))
        for check, (verdict, finding) in state['lines'].items():
            self.assertEqual(lines[check][0], verdict, lines[check])
            self.assertIn(finding, lines[check][1])
        # Nothing of what the user interface was given.
        self.assertNotIn('--driver', report)


if __name__ == '__main__':
    unittest.main()
