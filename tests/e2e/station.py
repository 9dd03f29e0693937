"""Runs the real station on a private X server and drives it with xdotool, as a user would."""
import codecs
import ctypes
import ctypes.util
import functools
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from bmp import Picture

PROGRAM = os.environ.get('VANTOR_PROGRAM', os.path.join(os.path.dirname(__file__), '../../build/vantor'))
BMP_HEADER = 1078  # file header, info header and a 256-entry colour table
MODES = {'320x200': (320, 200), '640x480': (640, 480), '800x600': (800, 600), '1024x768': (1024, 768)}
# A busy machine runs stations, X servers and browsers side by side: a condition that holds comes
# well within this, and a wait that fails still ends the test long before ctest's limit.
PATIENCE = 60
# The status field of the newest sample's date and time (panel row 2 from column 13): it changes
# with every sample.
TIME_FIELD = (104, 16, 280, 24)


def poll(condition, timeout, interval=0.05):
    """Asks condition() until it gives something true, and returns that; None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def wait_for(condition, timeout=PATIENCE, what='the condition', interval=0.05):
    """Polls until condition() gives something true, and returns it; fails after timeout seconds."""
    value = poll(condition, timeout, interval)
    if not value:
        raise AssertionError('timed out waiting for ' + what)
    return value


# The station says once whether the machine's clock is synchronised: that is the machine's state,
# not the test's, so the tests of what a station says leave that line out.
CLOCK_WARNING = 'vantor: the system clock is not synchronised '


def without_machines_clock(text):
    return ''.join(line for line in text.splitlines(keepends=True) if not line.startswith(CLOCK_WARNING))


def x_environment(display):
    return {'DISPLAY': display, 'PATH': os.environ['PATH']}


_WINDOW_LINE = re.compile(r'^\s*(0x[0-9a-f]+) (".*?"|\(has no name\)).*?\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s')


def x_windows(display):
    """Every window on the display: (id, name or None, width, height)."""
    tree = subprocess.run(['xwininfo', '-root', '-tree'], env=x_environment(display), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout
    windows = []
    for line in tree.splitlines():
        match = _WINDOW_LINE.match(line)
        if match:
            name = match.group(2)[1:-1] if match.group(2).startswith('"') else None
            windows.append((match.group(1), name, int(match.group(3)), int(match.group(4))))
    return windows


def viewable(display, window):
    info = subprocess.run(['xwininfo', '-id', window], env=x_environment(display), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout
    return 'Map State: IsViewable' in info


class _Iterator(ctypes.Structure):
    _fields_ = [('data', ctypes.c_void_p), ('rem', ctypes.c_int), ('index', ctypes.c_int)]


class _Cookie(ctypes.Structure):
    _fields_ = [('sequence', ctypes.c_uint)]


@functools.lru_cache(maxsize=None)
def _xcb():
    xcb = ctypes.CDLL(ctypes.util.find_library('xcb'))
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_setup.restype = ctypes.c_void_p
    xcb.xcb_get_setup.argtypes = [ctypes.c_void_p]
    xcb.xcb_setup_roots_iterator.restype = _Iterator
    xcb.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
    xcb.xcb_grab_keyboard.restype = _Cookie
    xcb.xcb_grab_keyboard.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32,
                                      ctypes.c_uint8, ctypes.c_uint8]
    xcb.xcb_ungrab_keyboard.restype = _Cookie
    xcb.xcb_ungrab_keyboard.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    xcb.xcb_flush.argtypes = [ctypes.c_void_p]
    xcb.xcb_grab_keyboard_reply.restype = ctypes.POINTER(ctypes.c_uint8)
    xcb.xcb_grab_keyboard_reply.argtypes = [ctypes.c_void_p, _Cookie, ctypes.c_void_p]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
    return xcb


def keyboard_held_by_another(display):
    """Whether some client holds the keyboard (a full-screen station grabs it).

    The probe's grab and its release go to the server in one write, so the server handles them back
    to back: the probe never holds the keyboard while a station starting up asks for it."""
    xcb = _xcb()
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]
    connection = xcb.xcb_connect(display.encode(), None)
    try:
        if xcb.xcb_connection_has_error(connection):
            return False
        root = ctypes.c_uint32.from_address(xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(connection)).data).value
        asked = xcb.xcb_grab_keyboard(connection, 0, root, 0, 1, 1)  # current time, both modes asynchronous
        xcb.xcb_ungrab_keyboard(connection, 0)
        xcb.xcb_flush(connection)
        reply = xcb.xcb_grab_keyboard_reply(connection, asked, None)
        if not reply:
            return False
        status = reply[1]
        libc.free(ctypes.cast(reply, ctypes.c_void_p))
        return status == 1  # AlreadyGrabbed
    finally:
        xcb.xcb_disconnect(connection)


class XServer:
    """An Xvfb on a display number it picks itself, so that tests can run side by side.

    It keeps a client of its own connected, as a desktop's window manager is: a server whose last
    client leaves resets, and a station connecting just then (while the tests' probes come and go)
    is turned away, which no desktop does.

    With screen_dir, the server keeps its screen's pixels in the file Xvfb_screen0 there (XWD)."""

    def __init__(self, screen_dir=None):
        self._keeper = None
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'] +
            (['-fbdir', screen_dir] if screen_dir else []),
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError('Xvfb did not start')
        self.display = ':' + number
        self._xcb = _xcb()
        self._keeper = self._xcb.xcb_connect(self.display.encode(), None)
        if self._xcb.xcb_connection_has_error(self._keeper):
            self.stop()
            raise RuntimeError('Xvfb at %s took no client' % self.display)

    def stop(self):
        if self._keeper:
            self._xcb.xcb_disconnect(self._keeper)
            self._keeper = None
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class SaysOnStderr:
    """A program whose standard error the test reads as it goes, into said."""
    who = 'the program'

    def read_said(self, wait=0.0):
        """Adds what standard error holds now (waiting at most wait seconds for some) to said; False
        at its end."""
        if self.process.stderr is None:
            return False
        fd = self.process.stderr.fileno()
        if not select.select([fd], [], [], wait)[0]:
            return True
        data = os.read(fd, 65536)
        if not data:
            return False
        self.said += self._decoder.decode(data)
        return True

    def wait_for_said(self, part, count=1, timeout=PATIENCE):
        """Waits until the program has said part on standard error count times; returns the wall-clock
        time at which it had."""
        deadline = time.monotonic() + timeout
        while self.said.count(part) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError('%s never said %r; it said:\n%s' % (self.who, part, self.said))
            if not self.read_said(left):
                raise AssertionError('%s ended without saying %r; it said:\n%s' % (self.who, part, self.said))
        return time.time()

    def wait_for_line(self, pattern, timeout=PATIENCE):
        """Waits until the program has said a whole line that pattern matches; returns the match."""
        deadline = time.monotonic() + timeout
        while True:
            for line in self.said.split('\n')[:-1]:
                match = pattern.match(line)
                if match:
                    return match
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError('%s never said a line like %r; it said:\n%s'
                                     % (self.who, pattern.pattern, self.said))
            if not self.read_said(left):
                raise AssertionError('%s ended without saying a line like %r; it said:\n%s'
                                     % (self.who, pattern.pattern, self.said))


class Station(SaysOnStderr):
    who = 'the station'

    def __init__(self, workdir, display, args, source='sim', env=None):
        self.workdir = workdir
        self.display = display
        self.args = list(args)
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
        self.windowed = environment.get('VANTOR_SCREEN') == 'window'
        self.started = time.monotonic()
        self.process = subprocess.Popen([os.path.abspath(PROGRAM)] + self.args, cwd=workdir, env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stdout = self.stderr = ''
        self.said = ''  # standard error read so far, while the station runs
        self._decoder = codecs.getincrementaldecoder('utf-8')('replace')
        self._takes_keys = False
        # The caution screen drops the keys typed while it is up; these words skip it.
        self.caution = not (len(self.args) > 2 and self.args[2] in ('nowarning', '/nowarning'))
        self._copied = False

    def path(self, name):
        return os.path.join(self.workdir, name)

    def mode_size(self):
        return MODES.get(self.args[0] if self.args else None, MODES['640x480'])

    def window(self):
        """The station's window of its mode's size, on the screen: its id, or None while there is none.
        The library first maps a window of 320x200 and sizes it afterwards."""
        width, height = self.mode_size()
        for window, name, w, h in x_windows(self.display):
            # In a window, the named top-level one; in full screen, the unnamed one drawn into.
            ours = name == 'vantor' or not self.windowed
            if (w, h) == (width, height) and ours and viewable(self.display, window):
                return window
        return None

    def await_keyboard(self, timeout=PATIENCE):
        """Waits until a key typed reaches the station: its window of the mode's size is up and, in full
        screen, the keyboard is grabbed (a window is given the focus). False when it ended first."""
        if self._takes_keys:
            return True

        def ready():
            if not self.running():
                return 'ended'
            window = self.window()
            if window and self.windowed:
                subprocess.run(['xdotool', 'windowfocus', '--sync', window], env=x_environment(self.display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
                return 'ready'
            return 'ready' if window and keyboard_held_by_another(self.display) else None
        self._takes_keys = wait_for(ready, timeout, 'the station to take keys') == 'ready'
        return self._takes_keys

    def key(self, *names):
        if not self.display:
            raise AssertionError('a station without a display takes no keys')
        if not self.await_keyboard():
            raise AssertionError('the station ended before it took keys: %r' % (self.finish(),))
        subprocess.run(['xdotool', 'key'] + list(names), env=x_environment(self.display),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def running(self):
        return self.process.poll() is None

    def hard_copy(self, mode=None, timeout=PATIENCE):
        """F2 until a complete vantor.bmp of the mode's size stands in the directory; returns its path.
        Keys are taken in the order typed: the copy shows every key typed before it in effect."""
        width, height = MODES[mode] if mode else self.mode_size()
        target = self.path('vantor.bmp')
        if os.path.exists(target):
            os.remove(target)
        # F2 again and again only while a caution screen may drop it. Otherwise one F2: a second one
        # could still wait its turn when the first one's copy appears, and answer the next call with
        # a picture from before the keys typed in between.
        again = 0.5 if self.caution and not self._copied else timeout
        deadline = time.monotonic() + timeout

        def copied():
            if os.path.exists(target) and os.path.getsize(target) == BMP_HEADER + width * height:
                return True
            if not self.running():
                raise AssertionError('the station ended: ' + self.finish()[2])
            return False
        while time.monotonic() < deadline:
            self.key('F2')
            if poll(copied, min(again, max(deadline - time.monotonic(), 0))):
                self._copied = True
                return target
        raise AssertionError('no hard copy appeared')

    wait_ready = hard_copy

    def new_samples(self, count, copy=None, timeout=PATIENCE):
        """Takes pictures (hard copies, or what copy() gives) until the newest sample's time field has
        shown count samples after the first picture's; returns the last picture. Pictures taken
        between two samples may miss one: at least count ticks have passed."""
        copy = copy or self.hard_copy
        left, top, right, bottom = TIME_FIELD
        seen = []

        def another():
            picture = Picture(copy())
            field = [picture.index(x, y) for y in range(top, bottom) for x in range(left, right)]
            if not seen or field != seen[-1]:
                seen.append(field)
            return picture if len(seen) > count else None
        return wait_for(another, timeout, '%d new samples on the panel' % count, interval=0)

    def open_files(self):
        """The paths of the files the station holds open (a log is open while it is logged to)."""
        directory = '/proc/%d/fd' % self.process.pid
        paths = set()
        try:
            names = os.listdir(directory)
        except OSError:
            return paths
        for name in names:
            try:
                paths.add(os.readlink(os.path.join(directory, name)))
            except OSError:
                pass
        return paths

    def finish(self, timeout=30):
        """Waits for the end; returns status, standard output and standard error (all of it, what
        was read while it ran included)."""
        try:
            self.stdout, rest = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.stdout, rest = self.process.communicate()
            self.stderr = self.said + (rest or '')
            raise AssertionError('the station did not end')
        self.stderr = without_machines_clock(self.said + (rest or ''))
        return self.process.returncode, self.stdout, self.stderr

    def quit_with(self, key, timeout=30):
        """Presses the key until the station ends (it may still be starting); returns as finish."""
        deadline = time.monotonic() + timeout
        while self.running() and time.monotonic() < deadline and self.await_keyboard(PATIENCE):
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

    def fill_disk(self, disk):
        """Fills the disk to its last block with a file of its own."""
        filler = os.open(os.path.join(disk, 'filler'), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(filler, b'\0' * 4096):
                pass
        except OSError:
            pass
        finally:
            os.close(filler)

    def small_disk(self, size='64k'):
        """A tmpfs of that size in the working directory, for a disk that fills; the test is skipped
        where none can be mounted."""
        disk = os.path.join(self.workdir, 'disk')
        os.mkdir(disk)
        mounted = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=' + size, 'tmpfs', disk],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if mounted.returncode != 0:
            self.skipTest('a small tmpfs cannot be mounted here (%s)' % mounted.stderr.strip())
        self.addCleanup(subprocess.run, ['umount', '-l', disk])
        return disk

    def write(self, name, data):
        mode = 'wb' if isinstance(data, bytes) else 'w'
        with open(os.path.join(self.workdir, name), mode) as out:
            out.write(data)
        return os.path.join(self.workdir, name)
