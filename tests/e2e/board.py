"""Fake ADC boards for the real station: a pseudo-terminal behind a symbolic link, or a TCP listener.

A board sends what `produce(n)` gives for its n-th reading (bytes), `rate` readings a second, on a
thread of its own; it can fall silent, be unplugged and be plugged back in."""
import os
import socket
import threading
import time
import tty


class Board:
    def __init__(self, produce, rate):
        self.produce = produce
        self.rate = rate
        self.sent = 0
        self.silent = threading.Event()
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        self.unplug()

    def _run(self):
        while not self._stop.wait(1.0 / self.rate):
            if self.silent.is_set():
                continue
            with self._lock:
                if self._write(self.produce(self.sent)):
                    self.sent += 1


class PtyBoard(Board):
    """A USB-serial board under a stable name, like /dev/serial/by-id/usb-...-if00."""

    def __init__(self, link, produce, rate):
        super().__init__(produce, rate)
        self.link = link
        self.master = self.slave = None
        self.plug_in()

    def plug_in(self):
        with self._lock:
            self.master, self.slave = os.openpty()
            tty.setraw(self.slave)
            if os.path.lexists(self.link):
                os.remove(self.link)
            os.symlink(os.ttyname(self.slave), self.link)

    def unplug(self):
        """As udev does, the stable name goes with the device: a link left behind would name whichever
        pseudo-terminal next gets the same number, another test's board, say."""
        with self._lock:
            if os.path.lexists(self.link):
                os.remove(self.link)
            for fd in (self.master, self.slave):
                if fd is not None:
                    os.close(fd)
            self.master = self.slave = None

    def _write(self, data):
        if self.master is None:
            return False
        os.write(self.master, data)
        return True


class TcpBoard(Board):
    """A network board that listens on loopback and serves one station at a time."""

    def __init__(self, produce, rate):
        super().__init__(produce, rate)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(4)
        self.listener.setblocking(False)
        self.port = self.listener.getsockname()[1]
        self.connection = None

    def stop(self):
        super().stop()
        self.listener.close()

    def unplug(self):
        with self._lock:
            if self.connection:
                self.connection.close()
            self.connection = None

    def _write(self, data):
        if self.connection is None:
            try:
                self.connection, _ = self.listener.accept()
            except BlockingIOError:
                return False
        try:
            self.connection.sendall(data)
        except OSError:
            self.connection.close()
            self.connection = None
            return False
        return True


def counting_lines(n):
    return b'%d\n' % (n % 256)
