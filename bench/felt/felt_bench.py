"""Figures a person at the keyboard feels, for devozore.exe under Wine on an
Xvfb of its own, each against a baseline measured in the same run:

  startup   process creation to the first painted frame, against the
            smallest windowed program (startup_probe.exe); launches alternate
  latency   round trip of a driver "window" query and of a "getLogFilePath"
            call while 8 "vpnStart" calls are held by a slow service, against
            the same with no call held; the two phases alternate
  connect   a driver "send" of "vpnStart" to the service having received the
            whole request, against the same request sent by a plain WinHTTP
            program (post_probe.exe) told over the same kind of connection;
            alternating. For the breakdown, the same program also sends it
            from a new thread (--thread), and along the host's whole path
            (--relay: a reader thread that waits with select() as the engine
            stand-in's does, a window message to the main thread, a new
            thread). Every request, the host's and the baselines', comes
            CALL_GAP seconds after the previous one was answered
  idle      CPU time and context switches over IDLE seconds with the window
            shown and nothing happening; devozore.exe and startup_probe.exe
            idle side by side in the same seconds
  memory    private bytes after start-up (the host against startup_probe.exe,
            from the idle rounds), and the host's own after 1,000 rounds of
            vpnStart + vpnStop + getLogFilePath against its figure after
            start-up (a leak check)
  size      the stripped devozore.exe and the DLLs its import table names
  session-end
            from WM_ENDSESSION (wParam TRUE, lParam ENDSESSION_LOGOFF) posted
            by the driver to the host's window to the end of its process,
            with a service that answers and with one that never does; and
            the sign-out itself: from the start of `wineboot --end-session`
            (which ends the session of the bench's prefix) to the end of the
            host's process, with either service, against the same for
            startup_probe.exe --stay. The host is started with --hidden (in
            the tray, as at a sign-out), the session ends SETTLE_SECONDS
            after the first frame, and the host must send one "POST /stop"
            and exit 0; the five kinds rotate round by round
  hidden-start
            a --hidden start against a shown one, alternating: process
            creation to the first frame, CPU time at the first frame, private
            bytes QUIET_SECONDS later

The local service is played by harness/service_recorder.py on
127.0.0.1:5431 (it takes the port lock); it answers 200 at once unless held.
Programs are started by wine64 directly, so each Windows process is the
Linux process the script started; CPU time (utime + stime of /proc/PID/stat),
context switches (voluntary + involuntary, summed over /proc/PID/task/*) and
private bytes (Private_Clean + Private_Dirty + Swap of /proc/PID/smaps_rollup)
are read there, the same way for the host and the baseline.

usage, from the repository's root:
  python3 -m bench.felt.felt_bench BUILD_DIR [--rounds N] [--idle-seconds S]
                                   [--memory-rounds N] [FIGURE ...]
                                   (all figures by default)"""

import argparse
import glob
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from harness import channel_codec
from harness.driver import ENDSESSION_LOGOFF, WM_ENDSESSION, Session
from harness.e2e import VPN
from harness.service_recorder import ServiceRecorder
from harness.wine_session import display_session, say

# The map the demo UI's "Connect" sends (standins/engine/data/vpn_params.txt).
START_ARGUMENTS = {
    'servers': ['203.0.113.10:443', '203.0.113.11:443'],
    'backup_servers': ['198.51.100.7:443'],
    'token': 'demo-token-2f9c',
    'donotRoute': ['192.168.0.0/16', '10.0.0.0/8'],
    'settings': {'dns': '1.1.1.1', 'httpProxy': '', 'socks5Proxy': '',
                 'enableSmartRoute': True, 'disableTUN': False},
}
BLOCKED_CALLS = 8
QUERIES_PER_PHASE = 10
# Wine's desktop process lingers about a second after a program's last
# window closes; every launch starts after it has gone.
SETTLE_SECONDS = 2.0
# After the first frame, before the idle and memory figures are read: Wine
# finishes its own start-up work (the desktop process, fonts) meanwhile.
QUIET_SECONDS = 5.0
CLOCK_TICKS = os.sysconf('SC_CLK_TCK')
# Before each request of the connect figure. A person presses "Connect"
# seconds after the last answer, by when the host's window thread and the
# engine have long finished the previous call (the engine stand-in updates its
# view with the answer, the previous worker thread ends); sent back to back,
# the next request would wait behind that.
CALL_GAP = 0.1
# What Windows gives a program to end after WM_ENDSESSION before it ends it.
SESSION_END_LIMIT = 5.0


class Bench:
    def __init__(self, build_dir, prefix, service):
        self.prefix = prefix
        self.service = service
        self.host = os.path.join(build_dir, 'out', 'devozore.exe')
        self.probe = os.path.join(build_dir, 'bench', 'felt', 'startup_probe.exe')
        self.poster = os.path.join(build_dir, 'bench', 'felt', 'post_probe.exe')
        for path in (self.host, self.probe, self.poster):
            if not os.path.isfile(path):
                raise SystemExit('%s is not built' % path)

    def start(self, exe, *args):
        return Session(exe, args, env=self.prefix.wine_env, launcher=(self.prefix.wine,))

    def quit_host(self, session):
        session.click('quit')
        code = session.wait_exit(60)
        session.close()
        if code != 0:
            raise SystemExit('devozore.exe exited with %d' % code)

    def end_probe(self, session):
        session.close()  # kills the process


# --- what /proc says about a Wine process -----------------------------------

def check_windows_process(pid, exe):
    """The Linux process `pid` must be the Windows program `exe` itself."""
    with open('/proc/%d/cmdline' % pid, 'rb') as f:
        words = f.read().split(b'\0')
    if not any(w.endswith(os.path.basename(exe).encode()) for w in words):
        raise SystemExit('process %d is not %s: %r' % (pid, exe, words))


def process_figures(pid):
    """(CPU seconds, context switches, private bytes) of process `pid`."""
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    switches = 0
    for status in glob.glob('/proc/%d/task/*/status' % pid):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith(('voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches')):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread ended meanwhile
    private = 0
    with open('/proc/%d/smaps_rollup' % pid) as f:
        for line in f:
            if line.startswith(('Private_Clean:', 'Private_Dirty:', 'Swap:')):
                private += int(line.split()[1]) * 1024
    return cpu, switches, private


# --- statistics ---------------------------------------------------------------

def summary(values, scale=1.0, unit='ms'):
    return '%8.2f %s median, %8.2f min, %8.2f max (n=%d)' % (
        statistics.median(values) * scale, unit, min(values) * scale,
        max(values) * scale, len(values))


def ratio_line(name, candidate, baseline, worst=False):
    text = '%s: ratio of medians %.2f' % (
        name, statistics.median(candidate) / statistics.median(baseline))
    if worst:
        text += ', ratio of worst %.2f' % (max(candidate) / max(baseline))
    say(text)


def alternate(round_number, kinds):
    """KINDS in the order of round ROUND_NUMBER: turned by one each round, so
    each kind takes each place in turn (a pair swaps every round)."""
    turn = round_number % len(kinds)
    return list(kinds[turn:]) + list(kinds[:turn])


# --- the figures ----------------------------------------------------------------

def startup(bench, rounds):
    say('== start-up: process creation to first frame, %d rounds' % rounds)

    hello = []

    def launch(exe):
        began = time.perf_counter()
        session = bench.start(exe)
        frame = session.wait_for('first-frame', 90)
        elapsed = session.arrival(frame) - began
        if exe == bench.host:
            hello.append(session.arrival(session.wait_for('hello')) - began)
            bench.quit_host(session)
        else:
            code = session.wait_exit(60)
            session.close()
            if code != 0:
                raise SystemExit('startup_probe.exe exited with %d' % code)
        time.sleep(SETTLE_SECONDS)
        return elapsed

    for exe in (bench.host, bench.probe):
        launch(exe)  # warms the prefix, untimed
    hello.clear()
    times = {bench.host: [], bench.probe: []}
    for number in range(rounds):
        for exe in alternate(number, (bench.host, bench.probe)):
            times[exe].append(launch(exe))
            say('round %2d  %-18s %7.1f ms' % (number + 1, os.path.basename(exe),
                                               times[exe][-1] * 1000))
    say('devozore.exe       ' + summary(times[bench.host], 1000))
    say('startup_probe.exe  ' + summary(times[bench.probe], 1000))
    ratio_line('start-up devozore.exe / startup_probe.exe', times[bench.host],
               times[bench.probe])
    # The engine says "hello" once the host has created its window and the
    # view controller: what comes before is the host's start up to its
    # window (the start-up stop request included), what follows is the
    # engine's view, the plug-ins, the channels and the first paint.
    say('devozore.exe to the engine\'s hello: ' + summary(hello, 1000))
    say('devozore.exe from hello to first frame: ' + summary(
        [f - h for f, h in zip(times[bench.host], hello)], 1000))
    paired = [h / p for h, p in zip(times[bench.host], times[bench.probe])]
    say('ratios within a round: %.2f median, %.2f min, %.2f max'
        % (statistics.median(paired), min(paired), max(paired)))


def round_trip_window(session):
    began = time.perf_counter()
    event = session.window()
    return session.arrival(event) - began


def round_trip_call(session, channel, method, arguments=None):
    began = time.perf_counter()
    message_id = session.send(channel, channel_codec.encode_method_call(method, arguments))
    event = session.outcome(message_id, 60)
    if event['event'] != 'reply':
        raise SystemExit('%s got no reply: %r' % (method, event))
    return session.arrival(event) - began, event


def latency(bench, rounds):
    say('== window-thread latency: %d queries of each kind a phase, %d rounds, '
        '%d vpnStart calls held in the blocked phase'
        % (QUERIES_PER_PHASE, rounds, BLOCKED_CALLS))
    session = bench.start(bench.host)
    session.wait_for('first-frame', 90)
    results = {(phase, kind): [] for phase in ('free', 'blocked')
               for kind in ('window', 'getLogFilePath')}

    def queries(phase):
        for _ in range(QUERIES_PER_PHASE):
            results[(phase, 'window')].append(round_trip_window(session))
            results[(phase, 'getLogFilePath')].append(
                round_trip_call(session, VPN, 'getLogFilePath')[0])

    def blocked():
        held = len(bench.service.wait_for('/start', 0))
        bench.service.hold()
        ids = [session.send(VPN, channel_codec.encode_method_call(
            'vpnStart', START_ARGUMENTS)) for _ in range(BLOCKED_CALLS)]
        bench.service.wait_for('/start', held + BLOCKED_CALLS, 60)
        queries('blocked')
        if any(e.get('id') in ids for e in session.events('reply')):
            raise SystemExit('a held vpnStart was answered while held')
        bench.service.release()
        for message_id in ids:
            session.outcome(message_id, 60)

    queries('free')  # warm-up, dropped
    for key in results:
        results[key].clear()
    for number in range(rounds):
        for phase in alternate(number, ('free', 'blocked')):
            if phase == 'free':
                queries('free')
            else:
                blocked()
    bench.quit_host(session)
    for kind in ('window', 'getLogFilePath'):
        for phase in ('free', 'blocked'):
            say('%-15s %-8s %s' % (kind, phase, summary(results[(phase, kind)], 1000)))
        ratio_line('%s blocked / free' % kind, results[('blocked', kind)],
                   results[('free', kind)], worst=True)


def connect(bench, rounds):
    say('== connect latency: vpnStart sent by the driver vs the same POST by '
        'post_probe.exe (and, for the breakdown, by post_probe.exe --thread '
        'from a new thread and --relay along the host\'s path), %d rounds' % rounds)
    host = bench.start(bench.host)
    host.wait_for('first-frame', 90)
    posters = {'probe': bench.start(bench.poster),
               'probe-thread': bench.start(bench.poster, '--thread'),
               'probe-relay': bench.start(bench.poster, '--relay')}
    for poster in posters.values():
        poster.wait_for('ready', 60)

    def through_host():
        before = len(bench.service.wait_for('/start', 0))
        began = time.perf_counter()
        message_id = host.send(VPN, channel_codec.encode_method_call(
            'vpnStart', START_ARGUMENTS))
        request = bench.service.wait_for('/start', before + 1, 60)[-1]
        host.outcome(message_id, 60)
        return request.received - began, request

    # The host's own request, sent again byte for byte by the baseline.
    _, sample = through_host()
    headers = ''.join('%s: %s\r\n' % (k, v) for k, v in sample.headers
                      if k.lower() == 'content-type')
    agent = dict((k.lower(), v) for k, v in sample.headers)['user-agent']
    line = 'post /start %s %s %s' % (agent.encode().hex(), headers.encode().hex(),
                                      sample.body.hex() or '-')

    def through_probe(who):
        poster = posters[who]
        before = len(bench.service.wait_for('/start', 0))
        posted = len(poster.events('posted'))
        began = time.perf_counter()
        poster.line(line)
        request = bench.service.wait_for('/start', before + 1, 60)[-1]
        deadline = time.monotonic() + 60
        while len(poster.events('posted')) <= posted:
            if time.monotonic() > deadline:
                raise SystemExit('%s did not report its request' % who)
            time.sleep(0.002)
        answer = poster.events('posted')[-1]
        if answer['status'] != 200:
            raise SystemExit('%s got %r' % (who, answer))
        return request.received - began, request

    for who in posters:
        _, probe_sample = through_probe(who)
        if (probe_sample.body, sorted(probe_sample.headers)) != (
                sample.body, sorted(sample.headers)):
            raise SystemExit('the requests differ:\n%r\n%r' % (
                sample.headers, probe_sample.headers))
    order = ['host', 'probe', 'probe-thread', 'probe-relay']
    times = {who: [] for who in order}
    for number in range(rounds):
        for who in order[number % 4:] + order[:number % 4]:
            time.sleep(CALL_GAP)
            times[who].append(through_host()[0] if who == 'host' else through_probe(who)[0])
    for poster in posters.values():
        poster.close()
    bench.quit_host(host)
    say('devozore.exe            ' + summary(times['host'], 1000))
    say('post_probe.exe          ' + summary(times['probe'], 1000))
    say('post_probe.exe --thread ' + summary(times['probe-thread'], 1000))
    say('post_probe.exe --relay  ' + summary(times['probe-relay'], 1000))
    ratio_line('connect devozore.exe / post_probe.exe', times['host'], times['probe'])
    ratio_line('connect post_probe.exe --thread / post_probe.exe', times['probe-thread'],
               times['probe'])
    ratio_line('connect devozore.exe / post_probe.exe --thread', times['host'],
               times['probe-thread'])
    ratio_line('connect post_probe.exe --relay / post_probe.exe', times['probe-relay'],
               times['probe'])
    ratio_line('connect devozore.exe / post_probe.exe --relay', times['host'],
               times['probe-relay'])


def idle(bench, rounds, seconds):
    say('== idle: %d rounds of %d s, devozore.exe and startup_probe.exe side by side'
        % (rounds, seconds))
    cpu = {'host': [], 'probe': []}
    switches = {'host': [], 'probe': []}
    private = {'host': [], 'probe': []}
    for number in range(rounds):
        sessions = {}
        for who in alternate(number, ('host', 'probe')):
            if who == 'host':
                sessions[who] = bench.start(bench.host)
            else:
                sessions[who] = bench.start(bench.probe, '--stay')
            sessions[who].wait_for('first-frame', 90)
        for who, session in sessions.items():
            check_windows_process(session.proc.pid, bench.host if who == 'host' else bench.probe)
        time.sleep(QUIET_SECONDS)
        before = {who: process_figures(s.proc.pid) for who, s in sessions.items()}
        time.sleep(seconds)
        after = {who: process_figures(s.proc.pid) for who, s in sessions.items()}
        if not sessions['host'].window()['visible']:
            raise SystemExit('the host window was not shown')
        for who in sessions:
            cpu[who].append(after[who][0] - before[who][0])
            switches[who].append(after[who][1] - before[who][1])
            private[who].append(before[who][2])
            say('round %d %-5s cpu %.2f s, %d context switches, private %.1f MiB at start'
                % (number + 1, who, cpu[who][-1], switches[who][-1],
                   private[who][-1] / 2**20))
        bench.quit_host(sessions['host'])
        bench.end_probe(sessions['probe'])
        time.sleep(SETTLE_SECONDS)
    for who in ('host', 'probe'):
        say('%-5s cpu      %s' % (who, summary(cpu[who], 1000, 'ms')))
        say('%-5s switches %s' % (who, summary(switches[who], 1, '  ')))
        say('%-5s private  %s' % (who, summary(private[who], 1 / 2**20, 'MiB')))
    ratio_line('private bytes after start-up devozore.exe / startup_probe.exe',
               private['host'], private['probe'])


def memory(bench, rounds, checkpoints=5):
    say('== memory: private bytes of devozore.exe over %d rounds of vpnStart + '
        'vpnStop + getLogFilePath' % rounds)
    session = bench.start(bench.host)
    session.wait_for('first-frame', 90)
    check_windows_process(session.proc.pid, bench.host)
    time.sleep(QUIET_SECONDS)
    figures = [(0, process_figures(session.proc.pid)[2])]
    say('after start-up: %.2f MiB' % (figures[0][1] / 2**20))
    began = time.perf_counter()
    for number in range(1, rounds + 1):
        _, started = round_trip_call(session, VPN, 'vpnStart', START_ARGUMENTS)
        _, stopped = round_trip_call(session, VPN, 'vpnStop')
        round_trip_call(session, VPN, 'getLogFilePath')
        if number == 1:
            answers = [channel_codec.decode_answer(bytes.fromhex(e['bytes'])).value
                       for e in (started, stopped)]
            if answers != ['VPN Started', 'VPN Stopped']:
                raise SystemExit('unexpected answers %r' % answers)
        if number % (rounds // checkpoints) == 0:
            figures.append((number, process_figures(session.proc.pid)[2]))
            say('after %4d rounds (%.0f s): %.2f MiB' % (
                number, time.perf_counter() - began, figures[-1][1] / 2**20))
    bench.quit_host(session)
    first, last = figures[0][1], figures[-1][1]
    say('growth over %d rounds: %+.1f KiB (%+.2f %%); from round %d on: %+.1f KiB'
        % (rounds, (last - first) / 1024, (last - first) * 100 / first,
           figures[1][0], (last - figures[1][1]) / 1024))


class ProcessEnd:
    """Watches a process that the script started for its end (through a
    pidfd, opened before anything asks it to end), so the time of the end
    is read as it happens, not at the next poll."""

    def __init__(self, proc):
        self.proc = proc
        self._pidfd = os.pidfd_open(proc.pid)

    def wait(self, timeout, what):
        """time.perf_counter() at the end of the process, and its exit code."""
        try:
            ready = select.select([self._pidfd], [], [], timeout)[0]
            ended = time.perf_counter()
        finally:
            os.close(self._pidfd)
        if not ready:
            raise SystemExit('%s did not end within %d s' % (what, timeout))
        return ended, self.proc.wait(10)


def session_end(bench, rounds):
    kinds = ['post-answer', 'post-silent', 'signout-answer', 'signout-silent',
             'signout-probe']
    say('== session end: WM_ENDSESSION posted to devozore.exe --hidden, and '
        'wineboot --end-session against devozore.exe --hidden and startup_probe.exe '
        '--stay, to the end of the process; an answering and a silent service; '
        '%d rounds' % rounds)
    times = {kind: [] for kind in kinds}
    to_stop = {kind: [] for kind in kinds if not kind.endswith('probe')}
    wineboot = {kind: [] for kind in kinds if kind.startswith('signout')}

    def end(kind):
        way, service_mode = kind.split('-')
        probe = service_mode == 'probe'
        bench.service.mode = 'answer'  # the start-up stop request is answered
        session = (bench.start(bench.probe, '--stay') if probe
                   else bench.start(bench.host, '--hidden'))
        exe = bench.probe if probe else bench.host
        try:
            session.wait_for('first-frame', 90)
            check_windows_process(session.proc.pid, exe)
            # A session ends long after start-up, not amid Wine's own.
            time.sleep(SETTLE_SECONDS)
            stops = len(bench.service.wait_for('/stop', 0))
            if not probe:
                bench.service.mode = service_mode
            ending = ProcessEnd(session.proc)
            began = time.perf_counter()
            if way == 'post':
                session.post(WM_ENDSESSION, 1, ENDSESSION_LOGOFF)
            else:
                signing_out = ProcessEnd(subprocess.Popen(
                    [bench.prefix.wine, 'wineboot', '--end-session'],
                    env=bench.prefix.wine_env, stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            ended, code = ending.wait(30, os.path.basename(exe))
            if way == 'signout':
                signed_out, signout_code = signing_out.wait(60, 'wineboot --end-session')
                if signout_code != 0:
                    raise SystemExit('wineboot --end-session exited with %d' % signout_code)
                wineboot[kind].append(signed_out - began)
            if code != 0:
                raise SystemExit('%s exited with %d (%s)' % (exe, code, kind))
            if not probe:
                requests = bench.service.wait_for('/stop', stops + 1, 10)
                if len(requests) != stops + 1:
                    raise SystemExit('%d stop requests at the session end (%s)'
                                     % (len(requests) - stops, kind))
                to_stop[kind].append(requests[-1].received - began)
        finally:
            session.close()
            bench.service.mode = 'answer'
        time.sleep(SETTLE_SECONDS)
        return ended - began

    for kind in kinds:
        end(kind)  # warms the prefix, untimed
    for values in list(to_stop.values()) + list(wineboot.values()):
        values.clear()
    for number in range(rounds):
        for kind in alternate(number, kinds):
            times[kind].append(end(kind))
            say('round %2d  %-15s %7.1f ms' % (number + 1, kind, times[kind][-1] * 1000))
    for kind in kinds:
        say('%-15s %s; %.0f %% of the %.0f s limit at the median, %.0f %% at the worst'
            % (kind, summary(times[kind], 1000), statistics.median(times[kind]) * 100
               / SESSION_END_LIMIT, SESSION_END_LIMIT, max(times[kind]) * 100
               / SESSION_END_LIMIT))
    for kind, values in to_stop.items():
        say('%-15s to the whole stop request at the service: %s' % (kind, summary(values, 1000)))
    for kind, values in wineboot.items():
        say('%-15s to the end of wineboot --end-session: %s' % (kind, summary(values, 1000)))
    ratio_line('WM_ENDSESSION to the end, silent / answering service',
               times['post-silent'], times['post-answer'], worst=True)
    ratio_line('sign-out to the end, silent / answering service',
               times['signout-silent'], times['signout-answer'], worst=True)
    ratio_line('sign-out to the end, devozore.exe (answering service) / startup_probe.exe',
               times['signout-answer'], times['signout-probe'], worst=True)


def hidden_start(bench, rounds):
    say('== hidden start: devozore.exe --hidden against a shown start, alternating, '
        '%d rounds' % rounds)
    ways = ('shown', 'hidden')
    frame = {way: [] for way in ways}
    cpu = {way: [] for way in ways}
    private = {way: [] for way in ways}

    def launch(way):
        began = time.perf_counter()
        session = bench.start(bench.host, *(('--hidden',) if way == 'hidden' else ()))
        frame_event = session.wait_for('first-frame', 90)
        elapsed = session.arrival(frame_event) - began
        check_windows_process(session.proc.pid, bench.host)
        started_cpu = process_figures(session.proc.pid)[0]
        time.sleep(QUIET_SECONDS)
        quiet_private = process_figures(session.proc.pid)[2]
        if session.window()['visible'] != (way == 'shown'):
            raise SystemExit('the window of the %s start was %s' % (
                way, 'hidden' if way == 'shown' else 'shown'))
        bench.quit_host(session)
        time.sleep(SETTLE_SECONDS)
        return elapsed, started_cpu, quiet_private

    for way in ways:
        launch(way)  # warms the prefix, untimed
    for number in range(rounds):
        for way in alternate(number, ways):
            elapsed, started_cpu, quiet_private = launch(way)
            frame[way].append(elapsed)
            cpu[way].append(started_cpu)
            private[way].append(quiet_private)
            say('round %2d  %-6s first frame %7.1f ms, cpu %5.2f s, private %.2f MiB'
                % (number + 1, way, elapsed * 1000, started_cpu, quiet_private / 2**20))
    for way in ways:
        say('%-6s first frame   %s' % (way, summary(frame[way], 1000)))
        say('%-6s cpu at frame  %s' % (way, summary(cpu[way], 1000)))
        say('%-6s private       %s' % (way, summary(private[way], 1 / 2**20, 'MiB')))
    ratio_line('first frame hidden / shown', frame['hidden'], frame['shown'])
    ratio_line('CPU time at the first frame hidden / shown', cpu['hidden'], cpu['shown'])
    ratio_line('private bytes after start-up hidden / shown', private['hidden'],
               private['shown'])


def size(build_dir):
    say('== size: stripped devozore.exe and its imports')
    exe = os.path.join(build_dir, 'out', 'devozore.exe')
    with tempfile.TemporaryDirectory() as scratch:
        stripped = os.path.join(scratch, 'devozore.exe')
        shutil.copy(exe, stripped)
        subprocess.run(['x86_64-w64-mingw32-strip', '--strip-all', stripped], check=True)
        say('devozore.exe: %d bytes in the output folder, %d stripped'
            % (os.path.getsize(exe), os.path.getsize(stripped)))
        dump = subprocess.run(['x86_64-w64-mingw32-objdump', '-p', stripped],
                              stdout=subprocess.PIPE, check=True).stdout.decode()
    imports = {}
    current = None
    for line in dump.splitlines():
        named = re.match(r'\s*DLL Name: (\S+)', line)
        if named:
            current = named.group(1)
            imports[current] = []
            continue
        function = re.match(r'\s+[0-9a-f]+\s+[0-9]+\s+(\S+)$', line)
        if current and function:
            imports[current].append(function.group(1))
        elif not line.strip():
            current = None
    for dll, functions in imports.items():
        say('%-32s %3d: %s' % (dll, len(functions), ' '.join(sorted(functions))))


def uptime():
    return subprocess.run(['uptime'], stdout=subprocess.PIPE).stdout.decode().strip()


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument('build_dir')
    parser.add_argument('--rounds', type=int, default=10)
    parser.add_argument('--idle-seconds', type=int, default=60)
    parser.add_argument('--idle-rounds', type=int, default=3)
    parser.add_argument('--memory-rounds', type=int, default=1000)
    parser.add_argument('figures', nargs='*',
                        default=['startup', 'latency', 'connect', 'idle', 'memory',
                                 'session-end', 'hidden-start', 'size'])
    options = parser.parse_intermixed_args(argv)
    build_dir = os.path.abspath(options.build_dir)
    say('load before: ' + uptime())
    if 'size' in options.figures:
        size(build_dir)
    wine_figures = [f for f in options.figures if f != 'size']
    if wine_figures:
        say('waiting up to 600 s for the lock of port 5431')
        with ServiceRecorder() as service, display_session(
                os.path.join(build_dir, 'wineprefix-bench'), port_lock=False) as prefix:
            bench = Bench(build_dir, prefix, service)
            for figure in wine_figures:
                say('load: ' + uptime())
                if figure == 'startup':
                    startup(bench, options.rounds)
                elif figure == 'latency':
                    latency(bench, options.rounds)
                elif figure == 'connect':
                    connect(bench, options.rounds * 3)
                elif figure == 'idle':
                    idle(bench, options.idle_rounds, options.idle_seconds)
                elif figure == 'memory':
                    memory(bench, options.memory_rounds)
                elif figure == 'session-end':
                    session_end(bench, options.rounds)
                elif figure == 'hidden-start':
                    hidden_start(bench, options.rounds)
                else:
                    raise SystemExit('no figure %r' % figure)
    say('load after: ' + uptime())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
