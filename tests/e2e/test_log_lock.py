"""One station to a log: the web view reading the logs leaves the log's lock where it is, so that a
second station on the same log is still refused and the first one's log stays its own."""
import signal
import unittest

from station import wait_for
from test_flux_log import parse
from test_web import PATIENCE, WebStationTest, fetch, sample_lines


class OneStationToALog(WebStationTest):
    def test_a_second_station_is_refused_after_the_web_view_has_read_the_logs(self):
        first, port = self.start_serving()
        log = first.path('flux.log')
        wait_for(lambda: len(sample_lines(log)) >= 5, PATIENCE, 'the first lines')
        today = sample_lines(log)[0][:10]
        # Each of these opens the log file in the station's own process, and closes it again.
        for route in ('/logs/', '/logs.json', '/logs/flux.log', '/plot/%s.png' % today, '/chart.json?span=day'):
            with self.subTest(route):
                self.assertEqual(fetch(port, route)[0], 200)

        second = self.start('640x480', 'flux.log', 'nowarning', env={'VANTOR_LOG': 'on', 'VANTOR_SCREEN': 'none'},
                            display=False)
        status, out, err = second.finish(PATIENCE)
        self.assertEqual((status, out), (1, ''), err)
        self.assertIn('vantor: cannot open flux.log (another running station logs to it, process %d)' %
                      first.process.pid, err)

        logged = len(sample_lines(log))
        wait_for(lambda: len(sample_lines(log)) >= logged + 5, PATIENCE, 'lines after the refusal')
        first.process.send_signal(signal.SIGTERM)
        status, _, err = first.finish(PATIENCE)
        self.assertEqual(status, 0, err)
        with open(log, newline='') as text:
            lines = text.read().split('\n')
        self.assertEqual(lines[-1], '', 'the log ends with a whole line')
        samples = [parse(line) for line in lines[:-1]]
        self.assertNotIn(None, samples, 'a line that is not a sample')
        for (before_time, before), (after_time, after) in zip(samples, samples[1:]):
            self.assertEqual(after, (before + 1) % 256, 'a line of another station in between')
            self.assertGreater(after_time, before_time)


if __name__ == '__main__':
    unittest.main()
