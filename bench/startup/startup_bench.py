"""Start-up time of devozore.exe against the smallest Win32 program that shows
a window (startup_probe.exe), side by side in one run, under one Wine prefix
with a wineserver of its own on an Xvfb of its own.

Each launch is timed from just before the process is created to the moment
its "first-frame" line arrives over the driver connection: for devozore.exe
the engine stand-in's event after the first painted frame, for the probe its
line after ShowWindow returned and its first WM_PAINT ran. The two programs
alternate (the order flips every round); one untimed launch of each warms
the prefix first. devozore.exe is then ended with the demo UI's "Quit".

usage: startup_bench.py BUILD_DIR [ROUNDS]"""

import json
import os
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'scripts'))
from wine_session import display_session, say  # noqa: E402

CONNECT_TIMEOUT = 90
EXIT_TIMEOUT = 60
# Wine's desktop process lingers about a second after a program's last
# window closes; every launch starts after it has gone.
SETTLE_SECONDS = 2.0


class LaunchFailed(Exception):
    pass


def launch(prefix, exe, after_frame):
    """Seconds from process creation to its first-frame line."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    listener.settimeout(CONNECT_TIMEOUT)
    began = time.perf_counter()
    program = subprocess.Popen(
        [prefix.wine, exe, '--driver=%d' % listener.getsockname()[1]],
        cwd=os.path.dirname(exe), env=prefix.wine_env, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    conn = None
    try:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            raise LaunchFailed('%s did not connect within %d s'
                               % (os.path.basename(exe), CONNECT_TIMEOUT))
        conn.settimeout(CONNECT_TIMEOUT)
        buffer = b''
        while True:
            while b'\n' not in buffer:
                try:
                    chunk = conn.recv(65536)
                except socket.timeout:
                    chunk = None
                if not chunk:
                    raise LaunchFailed('%s sent no first-frame event'
                                       % os.path.basename(exe))
                buffer += chunk
            line, buffer = buffer.split(b'\n', 1)
            if json.loads(line.decode('utf-8')).get('event') == 'first-frame':
                elapsed = time.perf_counter() - began
                break
        after_frame(conn)
        try:
            code = program.wait(EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise LaunchFailed('%s did not exit within %d s'
                               % (os.path.basename(exe), EXIT_TIMEOUT))
        if code != 0:
            raise LaunchFailed('%s exited with %d' % (os.path.basename(exe), code))
        return elapsed
    finally:
        if program.poll() is None:
            program.kill()
            program.wait(30)
        if conn is not None:
            conn.close()
        listener.close()


def quit_devozore(conn):
    conn.sendall(b'click quit\n')


def nothing(conn):
    pass


def main(argv):
    build_dir = os.path.abspath(argv[0])
    rounds = int(argv[1]) if len(argv) > 1 else 10
    programs = {
        'devozore.exe': (os.path.join(build_dir, 'out', 'devozore.exe'), quit_devozore),
        'startup_probe.exe': (os.path.join(build_dir, 'bench', 'startup',
                                           'startup_probe.exe'), nothing),
    }
    for name, (path, _) in programs.items():
        if not os.path.isfile(path):
            raise SystemExit('%s is not built (%s)' % (name, path))
    with display_session(os.path.join(build_dir, 'wineprefix-bench')) as prefix:
        times = {name: [] for name in programs}
        order = list(programs)
        try:
            say('warming the prefix: one untimed launch of each')
            for name in order:
                launch(prefix, programs[name][0], programs[name][1])
                time.sleep(SETTLE_SECONDS)
            for round_number in range(rounds):
                for name in (order if round_number % 2 == 0 else order[::-1]):
                    seconds = launch(prefix, programs[name][0], programs[name][1])
                    times[name].append(seconds)
                    say('round %2d  %-18s %7.1f ms' % (round_number + 1, name,
                                                       seconds * 1000))
                    time.sleep(SETTLE_SECONDS)
        except LaunchFailed as problem:
            say('FAILED: %s' % problem)
            return 1
    say('')
    say('%-18s %9s %9s %9s' % ('program', 'median', 'min', 'max'))
    for name, values in times.items():
        say('%-18s %6.1f ms %6.1f ms %6.1f ms' % (
            name, statistics.median(values) * 1000, min(values) * 1000,
            max(values) * 1000))
    ratio = statistics.median(times['devozore.exe']) / statistics.median(
        times['startup_probe.exe'])
    say('ratio of medians devozore.exe / startup_probe.exe: %.2f (%d rounds)'
        % (ratio, rounds))
    return 0

if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
