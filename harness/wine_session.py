"""What scripts/run and the start-up benchmark need to run the output folder's
programs under Wine on a display: an Xvfb of their own, a Wine prefix with a
wineserver of its own (ended at the end), the port lock of 127.0.0.1:5431,
screenshots, and the local service's registration in that prefix.

Every wait has a time limit and says what it waits for."""

import contextlib
import os
import select
import signal
import socket
import subprocess
import sys
import time

from harness.paths import SCRIPTS
from harness.port_lock import SERVICE_PORT, PortLock

SERVICE_NAME = 'DevozORE'


def say(text):
    print(text, flush=True)


def port_listening(port=SERVICE_PORT):
    """True when something accepts connections on 127.0.0.1:port."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(1)
        return probe.connect_ex(('127.0.0.1', port)) == 0


def hold_port_lock(timeout=600):
    """The port lock that other runs and the end-to-end tests also take."""
    say('waiting up to %d s for the lock of port %d (held while another run or '
        'test plays the local service)' % (timeout, SERVICE_PORT))
    try:
        return PortLock(SERVICE_PORT, timeout)
    except OSError:
        raise SystemExit('port %d stayed locked for %d s' % (SERVICE_PORT, timeout))


class Xvfb:
    """An X server of our own on a free display number, with a fixed screen."""

    def __init__(self, screen='1280x1024x24', timeout=20):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', screen,
             '-nolisten', 'tcp'],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        say('waiting up to %d s for Xvfb to report its display' % timeout)
        number = b''
        deadline = time.monotonic() + timeout
        try:
            while not number.endswith(b'\n'):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                    raise SystemExit('Xvfb reported no display within %d s' % timeout)
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise SystemExit('Xvfb ended before it reported a display (exit %s)'
                                     % self.proc.poll())
                number += chunk
        except BaseException:
            self.close()
            raise
        finally:
            os.close(read_end)
        self.display = ':' + number.decode().strip()
        say('Xvfb runs on display %s (%s)' % (self.display, screen))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)


def screenshot(display, path, timeout=30):
    """Saves the whole screen of `display` as a PNG; False (and a line) when
    that did not work."""
    try:
        result = subprocess.run(
            'xwd -root -silent -display "$SHOT_DISPLAY" | convert xwd:- "$SHOT_PATH"',
            shell=True, env=dict(os.environ, SHOT_DISPLAY=display, SHOT_PATH=path),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        say('  screenshot: no picture within %d s' % timeout)
        return False
    if result.returncode != 0 or not os.path.isfile(path):
        say('  screenshot failed: %s' % result.stderr.decode(errors='replace').strip())
        return False
    say('  screenshot: %s' % path)
    return True


class WinePrefix:
    """A Wine prefix used by one run only, served by a wineserver of its own
    that sees `display`. Closing removes the service registration and ends
    that wineserver with every program of the prefix (the service too)."""

    def __init__(self, path, display, create_timeout=300):
        self.path = path
        self.display = display
        self.env = dict(os.environ, DEVOZORE_WINEPREFIX=path, DISPLAY=display)
        wine = self._wine_settings()
        self.wine = wine.pop('WINE')
        self.wineserver = wine.pop('WINESERVER')
        self.wine_env = dict(self.env, **wine)
        # A server left by an earlier run may see another display: end it.
        self._end_server()
        say('waiting up to %d s for the Wine prefix %s and its wineserver'
            % (create_timeout, path))
        try:
            subprocess.run([os.path.join(SCRIPTS, 'wine-prefix')], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=create_timeout,
                           check=True)
        except (subprocess.TimeoutExpired, subprocess.CalledProcessError) as problem:
            self._end_server()
            raise SystemExit('the Wine prefix could not be prepared: %s' % problem)

    def _wine_settings(self):
        """The variables scripts/wine-env sets for this prefix."""
        names = ['WINEPREFIX', 'WINEDEBUG', 'WINEDLLOVERRIDES', 'WINEARCH', 'WINE',
                 'WINESERVER']
        script = 'source "$1"; ' + '; '.join('printf "%%s\\0" "$%s"' % n for n in names)
        out = subprocess.run(['bash', '-c', script, '_', os.path.join(SCRIPTS, 'wine-env')],
                             env=self.env, stdout=subprocess.PIPE, check=True,
                             timeout=30).stdout.decode()
        return dict(zip(names, out.split('\0')))

    def run(self, *args, timeout=120):
        """Runs a Windows program of the prefix quietly; its exit code, or
        None when it did not end within `timeout` seconds."""
        try:
            return subprocess.run([self.wine] + list(args), env=self.wine_env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            say('  %s did not end within %d s' % (' '.join(args), timeout))
            return None

    def service_registered(self):
        return self.run('sc', 'query', SERVICE_NAME) == 0

    def remove_service(self):
        if self.service_registered():
            say('removing the service registration %s' % SERVICE_NAME)
            self.run('sc', 'stop', SERVICE_NAME)
            self.run('sc', 'delete', SERVICE_NAME)

    def _end_server(self, timeout=60):
        try:
            subprocess.run([self.wineserver, '-k'], env=self.wine_env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=timeout)
        except subprocess.TimeoutExpired:
            say('the wineserver of %s did not end within %d s' % (self.path, timeout))

    def close(self):
        try:
            self.remove_service()
        finally:
            say('ending the wineserver of %s' % self.path)
            self._end_server()


@contextlib.contextmanager
def display_session(prefix_path, display=None, port_lock=True):
    """Holds the port lock (unless `port_lock` is false: the caller holds
    it), starts an Xvfb of its own unless `display` is given, and prepares
    the prefix, which it yields (its display is prefix.display). On the way
    out, also after SIGTERM or SIGHUP, the prefix, the Xvfb and the lock end
    in reverse order."""
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda received, _: sys.exit(128 + received))
    lock = hold_port_lock() if port_lock else None
    xvfb = prefix = None
    try:
        if display is None:
            xvfb = Xvfb()
            display = xvfb.display
        prefix = WinePrefix(prefix_path, display)
        yield prefix
    finally:
        try:
            if prefix:
                prefix.close()
        finally:
            if xvfb:
                xvfb.close()
            if lock:
                lock.release()
