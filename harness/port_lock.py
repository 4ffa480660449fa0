"""The lock of the local service's port. The host reaches the service on the
fixed port 127.0.0.1:5431, so whatever plays the service there or lets the
service stand-in listen there (the end-to-end and package tests, scripts/run,
the felt benchmark) holds /tmp/devozore-port-5431.lock (flock) meanwhile, and
two runs on this machine never meet on the port."""

import fcntl
import os
import tempfile
import time

SERVICE_PORT = 5431


class PortLock:
    """Exclusive use of a local port among the test runs of this machine."""

    def __init__(self, port=SERVICE_PORT, timeout=600):
        self._file = open(os.path.join(tempfile.gettempdir(),
                                       'devozore-port-%d.lock' % port), 'w')
        deadline = time.monotonic() + timeout
        while True:
            try:
                fcntl.flock(self._file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return
            except OSError:
                if time.monotonic() > deadline:
                    self._file.close()
                    raise
                time.sleep(0.5)

    def release(self):
        fcntl.flock(self._file, fcntl.LOCK_UN)
        self._file.close()
