"""Every key acts: one press of F2, never repeated, gives a hard copy at each moment a key used to
be lost, with every core of the machine busy; keys typed together each act."""
import os
import subprocess
import sys
import time
import unittest

from station import BMP_HEADER, StationTest, wait_for

FULL_HARD_COPY = BMP_HEADER + 640 * 480
# A key that acts does so in well under a second; one that waits for the loop's ceiling takes a
# second more. A lost key never acts: this bound only keeps a busy machine from failing the test.
ACTS_WITHIN = 60
# The main loop's longest sleep is one second: past it, the loop is surely asleep.
ASLEEP_AFTER = 1.3


class BusyCores:
    """A busy loop on every core for as long as the test runs."""

    def __init__(self, test):
        self.loops = [subprocess.Popen([sys.executable, '-c', 'while True: pass'])
                      for _ in range(os.cpu_count() or 2)]
        test.addCleanup(self.stop)

    def stop(self):
        for loop in self.loops:
            loop.kill()
            loop.wait()


class EveryKeyActs(StationTest):
    def setUp(self):
        super().setUp()
        BusyCores(self)

    def logged_lines(self):
        path = os.path.join(self.workdir, 'flux.log')
        if not os.path.exists(path):
            return []
        with open(path) as log:
            return log.read().split('\n')[:-1]

    def wait_until_sampling(self, station, lines=1):
        """The log's lines come from the ticks, which start after the caution screen, if any."""
        wait_for(lambda: len(self.logged_lines()) >= lines or not station.running(), 120, 'the first log lines')
        self.assertTrue(station.running(), station.finish()[2] if not station.running() else '')

    def hard_copy_of_one_press(self, station, *keys):
        target = station.path('vantor.bmp')
        if os.path.exists(target):
            os.remove(target)
        station.key(*(keys or ('F2',)))
        wait_for(lambda: os.path.exists(target) and os.path.getsize(target) == FULL_HARD_COPY, ACTS_WITHIN,
                 'the hard copy of one F2')

    def start_logging(self, *args, env=None):
        settings = {'VANTOR_LOG': 'on'}
        settings.update(env or {})
        return self.start('640x480', 'flux.log', *args, env=settings)

    def test_one_press_acts_right_after_start_up(self):
        for _ in range(3):
            station = self.start_logging('nowarning')
            self.wait_until_sampling(station)
            self.hard_copy_of_one_press(station)
            self.assertEqual(station.quit_with('Escape')[0], 0)

    def test_one_press_acts_right_after_the_caution_screen(self):
        station = self.start_logging()
        self.wait_until_sampling(station)
        self.hard_copy_of_one_press(station)
        self.assertEqual(station.quit_with('Escape')[0], 0)

    def test_one_press_acts_while_the_loop_sleeps_at_64_s(self):
        station = self.start_logging('nowarning', env={'VANTOR_INTERVAL': '64000'})
        self.wait_until_sampling(station)
        for _ in range(5):
            time.sleep(ASLEEP_AFTER)  # the sleep is what is under test
            self.hard_copy_of_one_press(station)
        self.assertEqual(station.quit_with('Escape')[0], 0)

    def test_keys_typed_together_each_act(self):
        station = self.start_logging('nowarning', env={'VANTOR_INTERVAL': '100'})
        self.wait_until_sampling(station)
        for _ in range(3):
            separators = self.logged_lines().count('-----------')
            # The hard copy is still being written when F3 comes.
            self.hard_copy_of_one_press(station, 'F2', 'F3')
            wait_for(lambda: self.logged_lines().count('-----------') == separators + 1, ACTS_WITHIN,
                     'the separator of the F3 typed with F2')
        # F5 three times in one go: three steps, from 100 ms to 1 s.
        station.key('F5', 'F5', 'F5')
        wait_for(lambda: self.last_spacings_near(1.0), ACTS_WITHIN, 'readings a second apart')
        self.assertEqual(station.quit_with('Escape')[0], 0)

    def last_spacings_near(self, interval):
        """The spacings of the newest three readings, two in a row, within a fifth of the interval."""
        stamps = [int(line[11:13]) * 3600 + int(line[14:16]) * 60 + int(line[17:19]) + int(line[20:22]) / 100
                  for line in self.logged_lines()[-3:] if line[:1].isdigit()]
        spacings = [after - before for before, after in zip(stamps, stamps[1:])]
        return len(spacings) == 2 and all(abs(spacing - interval) < interval / 5 for spacing in spacings)


if __name__ == '__main__':
    unittest.main()
