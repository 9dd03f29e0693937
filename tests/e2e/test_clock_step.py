"""The station's clock set back an hour while it runs: the web view's chart of the day goes on, its
readings in the order the log holds them, the repeated hour after the first."""
import calendar
import json
import shutil
import unittest

from test_web import LOG_LINE, PATIENCE, WebStationTest, fetch, sample_lines
from station import wait_for

FAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1'


def logged_point(line):
    """A log line as the chart's point: [milliseconds since 1970, flux] (the station's clock in UTC)."""
    date, clock, hundredths, flux = LOG_LINE.match(line).groups()
    seconds = calendar.timegm(tuple(map(int, date.split('-') + clock.split(':'))) + (0, 0, 0))
    return [seconds * 1000 + int(hundredths) * 10, int(flux)]


class ClockSetBack(WebStationTest):
    def test_the_days_chart_goes_on_after_the_clock_is_set_back_as_the_log_holds_it(self):
        if not shutil.which('faketime'):
            self.skipTest('faketime is not installed')
        clock = self.write('clock', '@2026-12-21 12:00:00\n')
        station, port = self.start_serving(env={
            'VANTOR_LOG': 'on', 'LD_PRELOAD': FAKETIME, 'FAKETIME_TIMESTAMP_FILE': clock, 'FAKETIME_NO_CACHE': '1',
            'FAKETIME_DONT_FAKE_MONOTONIC': '1'})
        log = station.path('flux.log')
        wait_for(lambda: len(sample_lines(log)) >= 20, PATIENCE, 'twenty readings at noon')
        self.write('clock', '@2026-12-21 11:00:00\n')
        repeated = lambda: [line for line in sample_lines(log) if line[11:13] == '11']
        wait_for(lambda: len(repeated()) >= 20, PATIENCE, 'twenty readings after the clock was set back')

        points = [point[:2] for point in json.loads(fetch(port, '/chart.json?span=day')[2])['points']]
        lines = wait_for(lambda: len(sample_lines(log)) >= len(points) and sample_lines(log), PATIENCE,
                         'the log to hold what the chart does')
        self.assertEqual(points, [logged_point(line) for line in lines[:len(points)]])
        self.assertGreaterEqual(len([p for p in points if p[0] < points[0][0]]), 20, 'the repeated hour is charted')


if __name__ == '__main__':
    unittest.main()
