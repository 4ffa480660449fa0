"""A stand-in for the local VPN service on the Linux side of 127.0.0.1:5431,
for the end-to-end tests: it records every request (method, path, headers,
body, and the raw bytes as they arrived) and answers with a status and after
a delay the test chooses, or misbehaves as the test's `mode` says: 'silent'
reads the request and never answers (until the recorder closes), 'close'
reads it and closes the connection without a word. Wine programs reach it
directly. It holds the port lock (port_lock.py) while it listens."""

import http.server
import threading
import time

from harness.port_lock import SERVICE_PORT, PortLock


class Request:
    def __init__(self, method, path, headers, body, raw=b''):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body
        self.raw = raw
        self.received = time.perf_counter()  # once the whole body was read

    def __repr__(self):
        return 'Request(%s %s %r)' % (self.method, self.path, self.body[:200])


class _Tee:
    """A reading file that keeps a copy of every byte read through it."""

    def __init__(self, file):
        self._file = file
        self.copy = bytearray()

    def readline(self, *args):
        data = self._file.readline(*args)
        self.copy += data
        return data

    def read(self, *args):
        data = self._file.read(*args)
        self.copy += data
        return data

    def __getattr__(self, name):
        return getattr(self._file, name)


class ServiceRecorder:
    def __init__(self, port=SERVICE_PORT):
        self.status = 200
        self.delay = 0.0
        self.mode = 'answer'
        self._closing = threading.Event()
        self.requests = []
        self._held = False
        self._cond = threading.Condition()
        self._lock = PortLock(port)
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def setup(self):
                super().setup()
                self.rfile = _Tee(self.rfile)

            def _handle(self):
                length = int(self.headers.get('Content-Length') or 0)
                body = self.rfile.read(length) if length else b''
                request = Request(self.command, self.path, list(self.headers.items()), body,
                                  bytes(self.rfile.copy))
                with recorder._cond:
                    recorder.requests.append(request)
                    recorder._cond.notify_all()
                    recorder._cond.wait_for(lambda: not recorder._held)
                    status, delay, mode = recorder.status, recorder.delay, recorder.mode
                if mode != 'answer':
                    if mode == 'silent':
                        recorder._closing.wait()
                    self.close_connection = True
                    return
                # A delay ends early, without an answer, when the recorder closes.
                if delay and recorder._closing.wait(delay):
                    return
                payload = b'{"ok":true}'
                self.send_response(status)
                self.send_header('Content-Type', 'application/json')
                self.send_header('Content-Length', str(len(payload)))
                self.send_header('Connection', 'close')
                self.end_headers()
                self.wfile.write(payload)

            do_POST = _handle
            do_GET = _handle

            def log_message(self, *args):
                pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self._server = http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def hold(self):
        """Requests that arrive from now on wait for release() before their answer."""
        with self._cond:
            self._held = True

    def release(self):
        with self._cond:
            self._held = False
            self._cond.notify_all()

    def paths(self):
        with self._cond:
            return [(r.method, r.path) for r in self.requests]

    def wait_for(self, path, count=1, timeout=30):
        """The requests to `path` once there are at least `count` of them."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = [r for r in self.requests if r.path == path]
                if len(found) >= count:
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError('%d requests to %s, wanted %d; all: %s'
                                         % (len(found), path, count, self.requests))
                self._cond.wait(remaining)

    def close(self):
        self._closing.set()
        self.release()
        self._server.shutdown()
        self._server.server_close()
        self._lock.release()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
