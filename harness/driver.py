"""Drives a Windows program that hosts the engine stand-in (devozore.exe, or
the stand-in's own small test host) under Wine over the stand-in's
test-driver connection.

A Session listens on a free port of 127.0.0.1, starts the program through
scripts/wine-run with --driver=PORT (plus any further arguments), accepts the
engine's connection and collects its events on a thread of its own. With no
program (exe None) it only listens, for a program that something else
starts with --driver=PORT (Windows at sign-in, for instance). The lines
it writes and the events it reads are those of standins/engine/README.md
("Test-driver protocol").
"""

import json
import os
import socket
import subprocess
import tempfile
import threading
import time

from harness import channel_codec
from harness.paths import WINE_RUN

WM_CLOSE = 16
WM_QUERYENDSESSION = 0x11
WM_ENDSESSION = 0x16
WM_FONTCHANGE = 29
WM_DPICHANGED = 0x02E0
WM_SYSCOMMAND = 274
SC_MINIMIZE = 0xF020
# lParam of WM_QUERYENDSESSION and WM_ENDSESSION.
ENDSESSION_CLOSEAPP = 0x1
ENDSESSION_LOGOFF = 0x80000000


class DriverError(AssertionError):
    """The program did not do what the driver waited for."""


class Session:
    def __init__(self, exe, args=(), cwd=None, env=None, connect_timeout=90,
                 expect_connection=True, launcher=(WINE_RUN,)):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(('127.0.0.1', 0))
        self._listener.listen(1)
        self._listener.settimeout(0.5)
        self.port = self._listener.getsockname()[1]
        self._events = []
        self._arrivals = []  # time.perf_counter() at each event's arrival
        self._cond = threading.Condition()
        self._closed = False
        self._next_id = 1
        self._conn = None
        self._reader = None
        self._stderr = tempfile.TemporaryFile()
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.proc = None
        if exe is not None:
            self.proc = subprocess.Popen(
                list(launcher) + [exe, '--driver=%d' % self.port] + list(args),
                cwd=cwd or os.path.dirname(exe), env=full_env,
                stdin=subprocess.DEVNULL, stdout=self._stderr, stderr=self._stderr)
        if expect_connection:
            self._accept(connect_timeout)

    # --- connection -----------------------------------------------------

    def _accept(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                conn, _ = self._listener.accept()
            except socket.timeout:
                if self.proc is not None and self.proc.poll() is not None:
                    raise DriverError('the program exited with %s before connecting; '
                                      'its output:\n%s' % (self.proc.returncode, self.output()))
                continue
            conn.settimeout(None)
            self._conn = conn
            self._reader = threading.Thread(target=self._read, daemon=True)
            self._reader.start()
            return
        raise DriverError('no connection within %d s; output:\n%s' % (timeout, self.output()))

    def _read(self):
        buffer = b''
        while True:
            try:
                chunk = self._conn.recv(65536)
            except OSError:
                chunk = b''
            if not chunk:
                break
            buffer += chunk
            while b'\n' in buffer:
                line, buffer = buffer.split(b'\n', 1)
                event = json.loads(line.decode('utf-8'))
                arrived = time.perf_counter()
                with self._cond:
                    self._events.append(event)
                    self._arrivals.append(arrived)
                    self._cond.notify_all()
        with self._cond:
            self._closed = True
            self._cond.notify_all()

    def accept(self, timeout=90):
        """Waits for the engine's connection, for a session started with
        expect_connection=False. Raises DriverError when none comes, or when
        the program exits before one came."""
        self._accept(timeout)

    def connected(self):
        return self._conn is not None

    # --- events ---------------------------------------------------------

    def events(self, name=None):
        with self._cond:
            return [e for e in self._events if name is None or e['event'] == name]

    def arrival(self, event):
        """time.perf_counter() when `event` (one this session returned)
        arrived."""
        with self._cond:
            for index, known in enumerate(self._events):
                if known is event:
                    return self._arrivals[index]
        raise KeyError('not an event of this session')

    def wait_for(self, name, timeout=30, **fields):
        """The first event called `name` whose fields include `fields`."""
        def match(e):
            return e['event'] == name and all(e.get(k) == v for k, v in fields.items())
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for event in self._events:
                    if match(event):
                        return event
                remaining = deadline - time.monotonic()
                if self._closed or remaining <= 0:
                    raise DriverError('no %s event with %r (connection %s); events: %s\n'
                                      'output:\n%s' % (name, fields,
                                                       'closed' if self._closed else 'open',
                                                       self._events[-20:], self.output()))
                self._cond.wait(remaining)

    def wait_closed(self, timeout=30):
        deadline = time.monotonic() + timeout
        with self._cond:
            while not self._closed:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise DriverError('the connection stayed open')
                self._cond.wait(remaining)

    # --- commands -------------------------------------------------------

    def line(self, text):
        self._conn.sendall(text.encode('utf-8') + b'\n')

    def send(self, channel, data):
        """Delivers raw bytes on `channel`; returns the message id."""
        message_id = self._next_id
        self._next_id += 1
        self.line('send %d %s %s' % (message_id, channel, data.hex() if data else '-'))
        return message_id

    def outcome(self, message_id, timeout=30):
        """The "reply" or "unhandled" event of a message."""
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events():
                if event['event'] in ('reply', 'unhandled') and event.get('id') == message_id:
                    return event
            if time.monotonic() > deadline:
                raise DriverError('no reply to message %d; events: %s\noutput:\n%s'
                                  % (message_id, self.events()[-20:], self.output()))
            with self._cond:
                if self._closed:
                    raise DriverError('connection closed before the reply to %d' % message_id)
                self._cond.wait(0.2)

    def call(self, channel, method, arguments=None, timeout=30):
        """Calls a method and returns the decoded channel_codec.Answer."""
        message_id = self.send(channel, channel_codec.encode_method_call(method, arguments))
        event = self.outcome(message_id, timeout)
        if event['event'] == 'unhandled':
            raise DriverError('channel %s has no handler' % channel)
        return channel_codec.decode_answer(bytes.fromhex(event['bytes']))

    def window(self, timeout=30):
        message_id = self._next_id
        self._next_id += 1
        self.line('window %d' % message_id)
        return self.wait_for('window', timeout, id=message_id)

    def post(self, message, wparam=0, lparam=0):
        self.line('post %d %d %d' % (message, wparam, lparam))

    def click(self, name):
        self.line('click %s' % name)

    # --- the process ----------------------------------------------------

    def wait_exit(self, timeout=60):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise DriverError('the program did not exit within %d s; output:\n%s'
                              % (timeout, self.output()))

    def output(self):
        """What the program wrote to standard output and error so far."""
        self._stderr.seek(0)
        return self._stderr.read().decode('utf-8', 'replace')

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(30)
        if self._conn is not None:
            try:
                self._conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._conn.close()
        if self._reader is not None:
            self._reader.join(10)
        self._listener.close()
        self._stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
