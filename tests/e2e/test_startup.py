"""Start-up, the command line, the keys that end the station, and the caution screen."""
import os
import shutil
import tempfile
import time
import unittest

from station import Station, StationTest, XServer

USAGE = 'Usage: {} <320x200 / 640x480 / 800x600 / 1024x768> <log_file_name> [nowarning]\n'


class CommandLine(StationTest):
    needs_x = False

    def test_usage_line_and_status_1(self):
        for args in ([], ['640x480'], ['1280x1024', 'flux.log'], ['640X480', 'flux.log']):
            with self.subTest(args=args):
                station = self.start(*args, display=False)
                status, out, err = station.finish()
                self.assertEqual(status, 1)
                self.assertEqual(out, USAGE.format(station.process.args[0]))

    def test_usage_comes_before_a_converter_that_cannot_open(self):
        station = self.start(source='parport:/nonexistent/parport9', display=False)
        status, out, _ = station.finish()
        self.assertEqual((status, out), (1, USAGE.format(station.process.args[0])))

    def test_converter_refusal_names_source_reason_and_way_out(self):
        cases = {
            'parport:/nonexistent/parport9': 'vantor: cannot open converter /nonexistent/parport9: '
                                             'No such file or directory (load the kernel\'s parallel-port driver: '
                                             'sudo modprobe ppdev parport_pc; or set VANTOR_SOURCE=sim to run on '
                                             'the built-in simulator)\n',
            'telepathy': 'vantor: VANTOR_SOURCE=telepathy is not understood',
        }
        for source, message in cases.items():
            with self.subTest(source=source):
                station = self.start('640x480', 'flux.log', 'nowarning', source=source, display=False)
                status, out, err = station.finish()
                self.assertEqual(status, 1)
                self.assertTrue(err.startswith(message), err)
                self.assertEqual(out, '')

    def test_no_display_is_reported_not_crashed(self):
        for env in ({}, {'DISPLAY': ':32767'}):
            with self.subTest(env=env):
                station = self.start('640x480', 'flux.log', 'nowarning', env=env, display=False)
                status, out, err = station.finish()
                self.assertEqual(status, 1, err)
                lines = err.splitlines()
                self.assertEqual(lines[0], 'Unable to set any graphic mode')
                self.assertTrue(lines[1].strip(), 'a reason on the second line')
                self.assertFalse(os.path.exists(os.path.join(self.workdir, 'flux.log')))


class EndingKeys(StationTest):
    def test_escape_ends_with_status_0(self):
        station = self.start('640x480', 'flux.log', 'nowarning')
        status, out, err = station.quit_with('Escape')
        self.assertEqual(status, 0, err)
        self.assertNotIn('not managed', out + err)

    def test_keys_no_command_uses_are_reported_and_end_normally(self):
        for key, value in (('q', 4465), ('slash', 18991)):
            with self.subTest(key=key):
                station = self.start('640x480', 'flux.log', 'nowarning')
                status, out, err = station.quit_with(key)
                self.assertEqual(status, 0, err)
                # Without xmessage the library prints the message itself, on standard output.
                self.assertIn('Key...%d is not managed.' % value, out + err)

    def test_zoom_keys_of_the_keypad_and_the_main_keyboard_do_not_end(self):
        station = self.start('640x480', 'flux.log', 'nowarning')
        station.wait_ready()
        station.key('KP_Add', 'KP_Subtract', 'KP_Add', 'minus', 'equal', 'plus')
        station.wait_ready()  # still answering keys: those come after the three have acted
        self.assertTrue(station.running())
        status, out, err = station.quit_with('Escape')
        self.assertEqual(status, 0, err)
        self.assertNotIn('not managed', out + err)

    def test_arguments_after_the_third_change_nothing(self):
        station = self.start('640x480', 'flux.log', 'nowarning', 'extra', 'more')
        station.wait_ready()
        self.assertEqual(station.quit_with('Escape')[0], 0)


class CautionScreen(StationTest):
    def first_hard_copy_after(self, *args):
        station = self.start('640x480', 'flux.log', *args)
        station.wait_ready()
        return station, time.monotonic() - station.started

    def test_caution_holds_start_up_and_drops_keys_typed_during_it(self):
        # The three cases side by side, each on an X server and in a directory of its own: the
        # caution's ten seconds are waited once.
        stations = {}
        for word in (None, 'NOWARNING', 'nowarning/'):
            workdir = tempfile.mkdtemp(prefix='vantor-e2e-')
            self.addCleanup(shutil.rmtree, workdir, True)
            x = XServer()
            self.addCleanup(x.stop)
            station = Station(workdir, x.display, ['640x480', 'flux.log'] + ([word] if word else []))
            self.addCleanup(station.stop)
            stations[word] = station
        for station in stations.values():
            # Once the caution is up (the window and the keyboard are the station's), every key
            # typed reaches it.
            station.key('F1', 'q')  # would open the log and end the station if acted on
        for word, station in stations.items():
            with self.subTest(word=word):
                # Keys act in the order typed: F1 and q, had they been kept, before the copy's F2.
                station.wait_ready()
                self.assertGreaterEqual(time.monotonic() - station.started, 10.0)
        for word, station in stations.items():
            with self.subTest(word=word):
                self.assertTrue(station.running(), 'q typed during the caution was acted on')
                self.assertFalse(os.path.exists(station.path('flux.log')), 'F1 typed during the caution')
                self.assertEqual(station.quit_with('Escape')[0], 0)

    def test_nowarning_skips_it(self):
        for word in ('nowarning', '/nowarning'):  # the second as the caution screen's own text spells it
            with self.subTest(word=word):
                station, elapsed = self.first_hard_copy_after(word)
                self.assertLess(elapsed, 9.5)
                self.assertEqual(station.quit_with('Escape')[0], 0)


if __name__ == '__main__':
    unittest.main()
