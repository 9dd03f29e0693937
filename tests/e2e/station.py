"""Runs the real station on a private X server and drives it with xdotool, as a user would."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

PROGRAM = os.environ.get('VANTOR_PROGRAM', os.path.join(os.path.dirname(__file__), '../../build/vantor'))
BMP_HEADER = 1078  # file header, info header and a 256-entry colour table
MODES = {'320x200': (320, 200), '640x480': (640, 480), '800x600': (800, 600), '1024x768': (1024, 768)}


def wait_for(condition, timeout=30, what='the condition'):
    """Polls until condition() gives something true, and returns it; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('timed out waiting for ' + what)


class XServer:
    """An Xvfb on a display number it picks itself, so that tests can run side by side."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError('Xvfb did not start')
        self.display = ':' + number

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Station:
    def __init__(self, workdir, display, args, source='sim', env=None):
        self.workdir = workdir
        self.display = display
        environment = {
            # xmessage kept off the PATH: the library's messages then go to standard output.
            'PATH': '/nonexistent',
            'HOME': workdir,
            'TZ': 'UTC',
            'VANTOR_SOURCE': source,
        }
        if display:
            environment['DISPLAY'] = display
        environment.update(env or {})
        self.started = time.monotonic()
        self.process = subprocess.Popen([os.path.abspath(PROGRAM)] + list(args), cwd=workdir, env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stdout = self.stderr = ''

    def path(self, name):
        return os.path.join(self.workdir, name)

    def key(self, *names):
        subprocess.run(['xdotool', 'key'] + list(names), env={'DISPLAY': self.display, 'PATH': os.environ['PATH']},
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def running(self):
        return self.process.poll() is None

    def hard_copy(self, mode='640x480', timeout=60):
        """F2 until a complete vantor.bmp of the mode's size stands in the directory; returns its path."""
        width, height = MODES[mode]
        target = self.path('vantor.bmp')
        if os.path.exists(target):
            os.remove(target)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.running():
                raise AssertionError('the station ended: ' + self.finish()[2])
            self.key('F2')
            for _ in range(10):
                time.sleep(0.05)
                if os.path.exists(target) and os.path.getsize(target) == BMP_HEADER + width * height:
                    return target
        raise AssertionError('no hard copy appeared')

    wait_ready = hard_copy

    def finish(self, timeout=30):
        """Waits for the end; returns status, standard output and standard error."""
        try:
            self.stdout, self.stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.stdout, self.stderr = self.process.communicate()
            raise AssertionError('the station did not end')
        return self.process.returncode, self.stdout, self.stderr

    def quit_with(self, key, timeout=30):
        """Presses the key until the station ends (it may still be starting); returns as finish."""
        deadline = time.monotonic() + timeout
        while self.running() and time.monotonic() < deadline:
            self.key(key)
            try:
                self.process.wait(0.5)
            except subprocess.TimeoutExpired:
                pass
        return self.finish()

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGKILL)
        self.process.communicate()


class StationTest(unittest.TestCase):
    """Each test gets its own X server and working directory, cleaned up whatever happens."""
    needs_x = True

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix='vantor-e2e-')
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.x = None
        if self.needs_x:
            self.x = XServer()
            self.addCleanup(self.x.stop)

    def start(self, *args, source='sim', env=None, display=True):
        station = Station(self.workdir, self.x.display if (display and self.x) else None, args, source, env)
        self.addCleanup(station.stop)
        return station

    def write(self, name, data):
        mode = 'wb' if isinstance(data, bytes) else 'w'
        with open(os.path.join(self.workdir, name), mode) as out:
            out.write(data)
        return os.path.join(self.workdir, name)
