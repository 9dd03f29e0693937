"""A station that runs with nobody at its screen: without an X server, in a window, with settings
that survive a restart, keys that do not end it, and the command line's --help and --version."""
import ctypes
import ctypes.util
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

from bmp import Picture
from station import BMP_HEADER, PATIENCE, Station, StationTest, XServer, poll, wait_for
from test_flux_log import parse

CAUTION = ('CAUTION\nParallel port must be set to EPP in BIOS.\nSoftware must run before plugging A/D converter.\n'
           'Call software with /nowarning in command line\nto make this message disapear.\n')


def png_size(path):
    with open(path, 'rb') as png:
        head = png.read(24)
    if head[:8] != b'\x89PNG\r\n\x1a\n':
        return None
    return struct.unpack('>II', head[16:24])


def samples_in(path):
    try:
        with open(path) as log:
            return log.read().split('\n')[:-1]
    except FileNotFoundError:
        return []


class Headless(StationTest):
    needs_x = False

    def test_without_any_x_server_it_logs_snapshots_and_takes_commands_by_signal(self):
        station = self.start('640x480', 'flux.log', env={'VANTOR_SCREEN': 'none', 'VANTOR_SNAPSHOT': '1:snap.png',
                                                         'VANTOR_INTERVAL': '100'}, display=False)
        wait_for(lambda: len(samples_in(station.path('flux.log'))) >= 10, what='lines logged without F1')
        wait_for(lambda: os.path.exists(station.path('snap.png')), what='the snapshot')
        self.assertEqual(png_size(station.path('snap.png')), (640, 480))
        station.process.send_signal(signal.SIGUSR1)
        wait_for(lambda: '-----------' in samples_in(station.path('flux.log')), what='the separator of SIGUSR1')
        station.process.send_signal(signal.SIGUSR2)
        copy = station.path('vantor.bmp')
        wait_for(lambda: os.path.exists(copy) and os.path.getsize(copy) == BMP_HEADER + 640 * 480,
                 what='the hard copy of SIGUSR2')
        station.process.send_signal(signal.SIGTERM)
        status, out, err = station.finish()
        self.assertEqual((status, out), (0, ''), err)
        self.assertEqual(err, CAUTION, 'the caution screen\'s lines, once')
        lines = samples_in(station.path('flux.log'))
        samples = [parse(line) for line in lines if line != '-----------']
        self.assertNotIn(None, samples)
        gaps = [b[0] - a[0] for a, b in zip(samples, samples[1:])]
        self.assertAlmostEqual(sum(gaps) / len(gaps), 0.1, delta=0.01, msg='VANTOR_INTERVAL=100')

    def test_the_panel_without_a_screen_is_drawn_as_on_the_screen_with_the_settings_of_the_keys(self):
        settings = {'VANTOR_LOG': 'off', 'VANTOR_ZOOM': '5', 'VANTOR_INTERVAL': '250'}
        zero = 'file:' + self.write('zero', bytes([0]))
        headless = self.start('640x480', 'flux.log', 'nowarning', source=zero, display=False,
                              env=dict(settings, VANTOR_SCREEN='none', VANTOR_SNAPSHOT='1'))
        # The first snapshot comes after the first pass: the signals are taken by then.
        wait_for(lambda: os.path.exists(headless.path('vantor.png')), what='the station to run')
        copy = headless.path('vantor.bmp')

        def signalled_copy():
            if os.path.exists(copy):
                os.remove(copy)
            headless.process.send_signal(signal.SIGUSR2)

            def written():
                if not headless.running():
                    self.fail('the station ended: %r' % (headless.finish(),))
                return os.path.exists(copy) and os.path.getsize(copy) == BMP_HEADER + 640 * 480
            wait_for(written, what='a hard copy')
            return copy
        without_screen = headless.new_samples(5, signalled_copy)  # the first readings are in the chart
        headless.process.send_signal(signal.SIGTERM)
        self.assertEqual(headless.finish()[0], 0)

        server = XServer()
        self.addCleanup(server.stop)
        other = tempfile.mkdtemp(prefix='vantor-e2e-')
        self.addCleanup(shutil.rmtree, other, True)
        # The same interval and zoom reached with the keys from the defaults.
        full = Station(other, server.display, ['640x480', 'flux.log', 'nowarning'], zero, {'VANTOR_LOG': 'off'})
        self.addCleanup(full.stop)
        full.wait_ready()
        full.key('F4', 'KP_Add', 'KP_Add', 'KP_Add')
        on_screen = full.new_samples(1)  # a tick after the keys: their settings drawn as a tick draws them
        self.assertEqual(full.quit_with('Escape')[0], 0)
        # The panel's labels, the interval and zoom fields and the scale (right of the time and
        # the flux, which differ from run to run), and a row of the chart's grid above the trace.
        region = [(x, y) for y in range(0, 56) for x in range(300, 640)] + [(x, 100) for x in range(0, 640)]
        self.assertEqual([without_screen.rgb(x, y) for x, y in region], [on_screen.rgb(x, y) for x, y in region])

    def test_settings_that_are_not_understood_are_refused_in_one_line(self):
        for variable, value in (('VANTOR_INTERVAL', '200'), ('VANTOR_ZOOM', '11'), ('VANTOR_KEYS', 'some'),
                                ('VANTOR_SCREEN', 'tv')):
            with self.subTest(variable=variable):
                station = self.start('640x480', 'flux.log', 'nowarning', env={variable: value}, display=False)
                status, out, err = station.finish()
                self.assertEqual((status, out), (1, ''))
                self.assertRegex(err, r'^vantor: %s=%s is not understood \(use [^\n]+\)\n$' % (variable, value))

    def test_help_version_and_the_slashed_nowarning(self):
        for argument, expected in (('--help', 'Usage: '), ('--version', 'vantor ')):
            with self.subTest(argument):
                station = self.start(argument, display=False)
                status, out, err = station.finish()
                self.assertEqual((status, err), (0, ''))
                self.assertTrue(out.startswith(expected), out)
        station = self.start('640x480', 'flux.log', '/nowarning', env={'VANTOR_SCREEN': 'none'}, display=False)
        wait_for(lambda: samples_in(station.path('flux.log')), what='a line')
        station.process.send_signal(signal.SIGTERM)
        status, _, err = station.finish()
        self.assertEqual((status, err), (0, ''), 'no caution with /nowarning')

    def test_a_refused_x_authorisation_names_xauthority(self):
        cookie = os.path.join(self.workdir, 'server.auth')
        subprocess.run(['xauth', '-f', cookie, 'add', ':0', '.', os.urandom(16).hex()], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        read_end, write_end = os.pipe()
        server = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-auth', cookie, '-screen', '0',
                                   '640x480x24', '-nolisten', 'tcp'], pass_fds=(write_end,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.addCleanup(server.kill)
        with os.fdopen(read_end) as numbers:
            display = ':' + numbers.readline().strip()
        station = self.start('640x480', 'flux.log', 'nowarning',
                             env={'DISPLAY': display, 'XAUTHORITY': os.path.join(self.workdir, 'none')},
                             display=False)
        status, _, err = station.finish()
        self.assertEqual(status, 1)
        lines = err.splitlines()
        self.assertEqual(lines[0], 'Unable to set any graphic mode')
        self.assertIn('refused the authorisation', lines[1])
        self.assertIn('XAUTHORITY', lines[1])


class Windowed(StationTest):
    def window(self):
        found = subprocess.run(['xdotool', 'search', '--name', '.'], env={'DISPLAY': self.x.display,
                                                                          'PATH': os.environ['PATH']},
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return found.stdout.split()[0] if found.returncode == 0 and found.stdout.strip() else None

    def geometry(self, window):
        return subprocess.run(['xdotool', 'getwindowgeometry', window], env={'DISPLAY': self.x.display,
                                                                             'PATH': os.environ['PATH']},
                              stdout=subprocess.PIPE, text=True, check=True).stdout

    def test_a_window_of_the_modes_size_that_leaves_the_keyboard_to_others(self):
        station = self.start('640x480', 'flux.log', 'nowarning', env={'VANTOR_SCREEN': 'window'})
        window = wait_for(self.window, what='the station\'s window')
        # The library maps its window at 320x200 first and gives it the mode's size afterwards.
        def sized():
            text = self.geometry(window)
            return text if 'Geometry: 640x480' in text else None
        geometry = poll(sized, PATIENCE) or self.geometry(window)
        self.assertIn('Geometry: 640x480', geometry)
        self.assertEqual(self.grab_keyboard(), 0, 'another client could not take the keyboard')
        subprocess.run(['xdotool', 'windowfocus', '--sync', window], env={'DISPLAY': self.x.display,
                                                                          'PATH': os.environ['PATH']}, check=True)
        self.assertEqual(Picture(station.hard_copy()).width, 640, 'the keys act in the window')
        self.assertEqual(station.quit_with('Escape')[0], 0)

    def test_the_windows_close_button_ends_it_as_escape_does(self):
        station = self.start('640x480', 'flux.log', 'nowarning', env={'VANTOR_SCREEN': 'window', 'VANTOR_LOG': 'on'})
        window = wait_for(self.window, what='the station\'s window')
        wait_for(lambda: os.path.exists(station.path('flux.log')) and os.path.getsize(station.path('flux.log')) > 0,
                 what='the first log line')
        self.ask_to_close(int(window))
        status, _, said = station.finish()
        self.assertEqual(status, 0, said)
        with open(station.path('flux.log')) as log:
            self.assertTrue(log.read().endswith('\n'), 'the log closed whole')

    def ask_to_close(self, window):
        """What a window manager sends when the close button is pressed: WM_DELETE_WINDOW."""
        x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):  # XClientMessageEvent, padded to the size of an XEvent
            _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                        ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                        ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 12)]
        display = x11.XOpenDisplay(self.x.display.encode())
        try:
            event = ClientMessage(type=33, window=window, format=32,
                                  message_type=x11.XInternAtom(display, b'WM_PROTOCOLS', 0))
            event.data[0] = x11.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
            self.assertNotEqual(x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)), 0)
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def grab_keyboard(self):
        """XGrabKeyboard from another client: 0 (GrabSuccess) when nobody holds the keyboard."""
        x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.x.display.encode())
        try:
            return x11.XGrabKeyboard(display, x11.XDefaultRootWindow(display), 0, 1, 1, 0)
        finally:
            x11.XCloseDisplay(display)

    def test_with_keys_for_commands_only_a_stray_key_is_said_and_logging_goes_on(self):
        counts = self.write('counts', bytes(range(256)))
        station = self.start('640x480', 'flux.log', 'nowarning', source='file:' + counts,
                             env={'VANTOR_KEYS': 'commands', 'VANTOR_LOG': 'on', 'VANTOR_INTERVAL': '250'})
        station.wait_ready()
        station.key('q')
        before = len(samples_in(station.path('flux.log')))
        wait_for(lambda: len(samples_in(station.path('flux.log'))) >= before + 4, what='lines after q')
        self.assertTrue(station.running())
        status, out, err = station.quit_with('Escape')
        self.assertEqual(status, 0, err)
        self.assertIn('Key...4465 is not managed.\n', out)


if __name__ == '__main__':
    unittest.main()
