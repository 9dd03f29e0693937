"""The main loop sleeps between ticks and keys: what that could break, seen from outside."""
import os
import statistics
import time
import unittest

from bmp import Picture
from board import PtyBoard
from station import StationTest

YELLOW = (252, 252, 0)
BOTTOM_ROW = 478  # 640x480: the newest sample's row


def trace_x(flux):
    return 1 + int(flux * (636 / 255.0))


def near(colour, expected):
    return all(abs(a - b) <= 8 for a, b in zip(colour, expected))


class SleepingLoop(StationTest):
    def test_a_key_typed_while_the_loop_sleeps_at_64_s_acts_at_once(self):
        station = self.start('640x480', 'flux.log', 'nowarning')
        station.wait_ready()
        station.key(*['F5'] * 7)  # 64 s; keys act in the order typed, before any F2 below
        target = station.path('vantor.bmp')
        delays = []
        for _ in range(7):
            time.sleep(1.3)  # past the loop's one-second ceiling: it is asleep
            if os.path.exists(target):
                os.remove(target)
            pressed = time.monotonic()
            station.key('F2')
            while not os.path.exists(target) and time.monotonic() - pressed < 5:
                time.sleep(0.005)  # a fine poll: the delay is what is measured
            delays.append(time.monotonic() - pressed)
        self.assertEqual(station.quit_with('Escape')[0], 0)
        self.assertLess(statistics.median(delays), 0.3, 'keys wait for the ceiling: %s' % delays)

    def test_the_chart_shows_a_new_sample_on_the_pass_after_its_tick(self):
        value = [50]
        board = PtyBoard(os.path.join(self.workdir, 'board'), lambda n: bytes([value[0]]), 50)
        self.addCleanup(board.stop)
        board.start()
        station = self.start('640x480', 'flux.log', 'nowarning', source='serial:' + board.link)
        station.wait_ready()
        station.key('F4')  # 250 ms: a pass only at the ceiling would show the sample late
        station.new_samples(2)
        for new, old in ((200, 50), (50, 200), (200, 50)):
            value[0] = new
            # The next tick has stored it. Watched on the time field: two samples, the second surely
            # taken after the board sent the new value.
            station.new_samples(2)
            picture = Picture(station.hard_copy())
            self.assertTrue(near(picture.rgb(trace_x(new), BOTTOM_ROW), YELLOW), 'the new sample is not drawn')
            self.assertFalse(near(picture.rgb(trace_x(old), BOTTOM_ROW), YELLOW), 'the old sample is newest')
        self.assertEqual(station.quit_with('Escape')[0], 0)


if __name__ == '__main__':
    unittest.main()
