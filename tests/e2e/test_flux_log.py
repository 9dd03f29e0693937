"""The flux log as an observer gets it: F1, the tick's lines, F3's separator, the end, a kill."""
import datetime
import os
import re
import signal
import time
import unittest

from station import StationTest, wait_for

LINE = re.compile(r'^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d):(\d\d) (\d{3})$')
SEPARATOR = '-----------'


def parse(line):
    match = LINE.match(line)
    if not match:
        return None
    y, mo, d, h, mi, s, hu, flux = map(int, match.groups())
    stamp = datetime.datetime(y, mo, d, h, mi, s, hu * 10000, tzinfo=datetime.timezone.utc)
    return stamp.timestamp(), flux


class FluxLog(StationTest):
    def counting_source(self):
        return 'file:' + self.write('counts', bytes(range(256)))

    def read_log(self):
        with open(os.path.join(self.workdir, 'flux.log'), newline='') as log:
            return log.read()

    def whole_lines(self):
        """The log's complete lines while the station may be writing it."""
        try:
            return self.read_log().split('\n')[:-1]
        except FileNotFoundError:
            return []

    def wait_for_lines(self, count, what):
        wait_for(lambda: len(self.whole_lines()) >= count, what=what)

    def assert_consecutive(self, samples):
        for (_, before), (_, after) in zip(samples, samples[1:]):
            self.assertEqual(after, (before + 1) % 256, 'a tick is missing or doubled')

    def test_file_bytes_logged_in_order_half_a_second_apart_with_separator(self):
        station = self.start('640x480', 'flux.log', 'nowarning', source=self.counting_source())
        station.wait_ready()
        station.key('F1')
        self.wait_for_lines(3, 'three lines')
        station.key('F3')
        wait_for(lambda: SEPARATOR in self.whole_lines(), what='the separator of F3')
        wait_for(lambda: len(self.whole_lines()) - self.whole_lines().index(SEPARATOR) > 2,
                 what='two lines after the separator')
        log = os.path.realpath(station.path('flux.log'))
        station.key('F1')
        # Logging off: the writer closes the file after the lines queued before F1.
        wait_for(lambda: log not in station.open_files(), what='F1 to close the log')
        self.assertEqual(station.quit_with('Escape')[0], 0)

        lines = self.read_log().split('\n')
        self.assertEqual(lines[-1], '', 'the log ends with a complete line')
        lines = lines[:-1]
        self.assertEqual(lines.count(SEPARATOR), 1)
        split = lines.index(SEPARATOR)
        before, after = lines[:split], lines[split + 1:]
        self.assertGreaterEqual(len(before), 3)
        self.assertGreaterEqual(len(after), 2)
        samples = [parse(line) for line in before + after]
        self.assertNotIn(None, samples, lines)
        self.assert_consecutive(samples)
        gaps = [b[0] - a[0] for a, b in zip(samples, samples[1:])]
        for gap in gaps:
            self.assertAlmostEqual(gap, 0.5, delta=0.05)

    def test_ending_with_logging_on_keeps_every_line_and_runs_append(self):
        self.write('flux.log', 'earlier run\n')
        station = self.start('640x480', 'flux.log', 'nowarning', source=self.counting_source())
        station.wait_ready()
        station.key('F1')
        self.wait_for_lines(3, 'three lines')
        station.key('Escape')
        ended = time.time()
        self.assertEqual(station.finish()[0], 0)
        lines = self.read_log().split('\n')
        self.assertEqual(lines[0], 'earlier run')
        samples = [parse(line) for line in lines[1:-1]]
        self.assertNotIn(None, samples)
        self.assertGreaterEqual(len(samples), 3)
        self.assert_consecutive(samples)
        self.assertLess(ended - samples[-1][0], 1.5, 'the last ticks before the end were lost')

    def test_kill_9_while_logging_at_100_ms_loses_no_completed_line(self):
        station = self.start('640x480', 'flux.log', 'nowarning', source=self.counting_source())
        station.wait_ready()
        station.key('F4', 'F4', 'F1')  # keys act in the order typed: the log starts at 100 ms
        self.wait_for_lines(15, 'fifteen lines')
        killed = time.time()
        station.process.send_signal(signal.SIGKILL)
        station.finish()
        text = self.read_log()
        self.assertTrue(text.endswith('\n'), 'a partial line')
        samples = [parse(line) for line in text.split('\n')[:-1]]
        self.assertNotIn(None, samples)
        self.assertGreaterEqual(len(samples), 15)
        self.assert_consecutive(samples)
        gaps = [b[0] - a[0] for a, b in zip(samples, samples[1:])]
        self.assertAlmostEqual(sum(gaps) / len(gaps), 0.1, delta=0.01)
        self.assertLess(killed - samples[-1][0], 0.6, 'lines of completed ticks were lost')

    def test_unopenable_log_leaves_logging_off_and_the_station_running(self):
        station = self.start('640x480', os.path.join('missing', 'flux.log'), 'nowarning')
        station.wait_ready()
        refusal = 'vantor: cannot open missing/flux.log (No such file or directory); logging stays off'
        station.key('F1')
        station.wait_for_said(refusal)
        station.key('F1')
        station.wait_for_said(refusal, count=2)
        self.assertTrue(station.running())
        self.assertEqual(station.quit_with('Escape')[0], 0)
        self.assertFalse(os.path.exists(os.path.join(self.workdir, 'missing')))


if __name__ == '__main__':
    unittest.main()
