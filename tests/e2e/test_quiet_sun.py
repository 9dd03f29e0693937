"""The day's quiet-sun flux over a simulated week: vantor-events --quiet-sun, its report's day lines, vantor-plot."""
import csv
import datetime
import io
import json
import os
import random
import re
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

from station import StationTest

BUILD = os.path.join(os.path.dirname(__file__), '../../build')
EVENTS = os.environ.get('VANTOR_EVENTS', os.path.join(BUILD, 'vantor-events'))
PLOT = os.environ.get('VANTOR_PLOT', os.path.join(BUILD, 'vantor-plot'))
SIMULATED_DAY = os.path.join(os.path.dirname(__file__), '../../scripts/simulated-day')
WEEK = [datetime.date(2026, 12, 14) + datetime.timedelta(days=i) for i in range(7)]
# The simulated sky is at 60, the sun 95 above it at the passage's peak: 280 sfu by this calibration, made
# from the second day on.
STATION = ('latitude = 52.5\nlongitude = 13.4\ncalibration_max_age_days = 36500\n'
           '[[calibration]]\ndate = 2026-12-15\nsky = 60.0\nsun = 155.0\nflux_sfu = 280.0\n')
QUIET_SUN_SFU, QUIET_SUN_ADU = 280.0, 155.0


class QuietSun(StationTest):
    needs_x = False

    def setUp(self):
        super().setUp()
        for seed, day in enumerate(WEEK, 1):
            lines = subprocess.run([SIMULATED_DAY, '--seed', str(seed), '--longitude', '13.4', day.isoformat(), '1'],
                                   capture_output=True, text=True, timeout=60, check=True).stdout
            self.write('flux-%s.log' % day, lines)
        self.write('station.toml', STATION)
        self.logs = ['flux-%s.log' % day for day in WEEK]

    def run_tool(self, tool, *args):
        result = subprocess.run([os.path.abspath(tool)] + list(args), cwd=self.workdir, capture_output=True, text=True,
                                timeout=120, env=dict(os.environ, TZ='UTC'))
        return result.returncode, result.stdout, result.stderr

    def quiet_sun(self, *args):
        status, out, err = self.run_tool(EVENTS, '--quiet-sun', '--station-file', 'station.toml', *args, *self.logs)
        self.assertEqual((status, err), (0, ''))
        return out

    def test_a_figure_a_day_in_csv_json_and_the_reports_day_lines(self):
        rows = list(csv.DictReader(io.StringIO(self.quiet_sun())))
        self.assertEqual([row['date'] for row in rows], [day.isoformat() for day in WEEK])
        measured = [row for row in rows if row['adu']]
        self.assertGreaterEqual(len(measured), 4, rows)
        for row in rows:
            with self.subTest(day=row['date']):
                if not row['adu']:
                    # The simulated bursts fall while the sun is in the beam: one over the peak leaves nothing quiet.
                    self.assertRegex(row['how'], r'^not measured: a burst from \d\d:\d\d UT to \d\d:\d\d UT covers')
                    continue
                self.assertRegex(row['how'], r"^fixed dish: \d+ readings within 1 min of the passage's peak at "
                                             r"1[01]:\d\d UT, bursts left out")
                self.assertAlmostEqual(float(row['adu']), QUIET_SUN_ADU, delta=2)
                if row['date'] == '2026-12-14':
                    self.assertEqual(row['sfu'], '', 'no calibration yet')
                    self.assertIn('no calibration on or before the day', row['how'])
                else:
                    self.assertAlmostEqual(float(row['sfu']), QUIET_SUN_SFU, delta=6)

        as_json = json.loads(self.quiet_sun('--format', 'json'))
        self.assertEqual([(d['date'], d['sfu'], d['adu'], d['how']) for d in as_json],
                         [(r['date'], float(r['sfu']) if r['sfu'] else None, float(r['adu']) if r['adu'] else None,
                           r['how']) for r in rows])

        status, report, err = self.run_tool(EVENTS, '--format', 'report', '--station-file', 'station.toml', *self.logs)
        self.assertEqual((status, err), (0, ''))
        day_lines = [line for line in report.splitlines() if re.match(r'^VANT +\d{4}-', line)]
        for line, row in zip(day_lines, rows):
            figure = line[33:44]
            expected = ('%7.1f sfu' % float(row['sfu']) if row['sfu'] else
                        '%7.1f adu' % float(row['adu']) if row['adu'] else '      -    ')
            self.assertEqual(figure, expected, line)

    def test_bursts_over_part_of_the_peak_are_left_out(self):
        """A step of +70 from the passage's peak on: the quiet sun from the readings before it, not raised by it."""
        lines = subprocess.run([SIMULATED_DAY, '--longitude', '13.4', '2026-12-21', '1'], capture_output=True,
                               text=True, timeout=60, check=True).stdout.splitlines()
        plain = '\n'.join(lines) + '\n'
        self.write('plain.log', plain)
        self.logs = ['plain.log']
        [peak_time] = re.findall(r'peak at (\d\d:\d\d) UT', self.quiet_sun())
        start = int(peak_time[:2]) * 3600 + int(peak_time[3:]) * 60
        raised = []
        for line in lines:
            fields = line.split()
            if len(fields) == 3 and fields[1].count(':') == 3:
                h, m, s, _ = map(int, fields[1].split(':'))
                if start <= h * 3600 + m * 60 + s < start + 360:
                    fields[2] = '%03d' % min(255, int(fields[2]) + 70)
            raised.append(' '.join(fields))
        self.write('burst.log', '\n'.join(raised) + '\n')
        self.logs = ['burst.log']
        [row] = list(csv.DictReader(io.StringIO(self.quiet_sun())))
        self.assertAlmostEqual(float(row['sfu']), QUIET_SUN_SFU, delta=6)

    def test_a_tracking_dish_around_the_transit(self):
        """Following the sun from 09:00 to 15:30 UT at 47 N, 3.5 W (the transit near 12:12): its level there."""
        noise = random.Random(7)
        lines = []
        for second in range(0, 86400, 2):
            level = 202 if 9 * 3600 <= second < 15.5 * 3600 else 62
            lines.append('2026-12-21 %02d:%02d:%02d:00 %03d\n' % (second // 3600, second // 60 % 60, second % 60,
                                                                   round(level + noise.gauss(0, 1.5))))
        self.write('tracking.log', ''.join(lines))
        self.write('station.toml', 'latitude = 47.0\nlongitude = -3.5\ncalibration_max_age_days = 36500\n'
                                   '[antenna]\nmount = "tracking"\n[[calibration]]\ndate = 2026-12-21\nsky = 62\n'
                                   'sun = 202\nflux_sfu = 300\n')
        self.logs = ['tracking.log']
        [row] = list(csv.DictReader(io.StringIO(self.quiet_sun())))
        self.assertAlmostEqual(float(row['sfu']), 300, delta=3)
        self.assertRegex(row['how'], r'^tracking dish: \d+ readings within 30 min of the transit at 12:1\d UT')

    def test_the_series_plotted(self):
        rows = list(csv.DictReader(io.StringIO(self.quiet_sun())))
        in_sfu = [row for row in rows if row['sfu']]
        status, _, err = self.run_tool(PLOT, '--quiet-sun', '--station-file', 'station.toml', '-o', 'week.svg',
                                       *self.logs)
        self.assertEqual((status, err), (0, ''))
        texts = [''.join(t.itertext()) for t in ElementTree.parse(os.path.join(self.workdir, 'week.svg')).getroot().iter(
            '{http://www.w3.org/2000/svg}text')]
        self.assertIn('quiet sun (sfu)', texts)
        self.assertIn('vantor solar flux - quiet sun, 2026-12-14 to 2026-12-20 (%d of 7 days measured)' % len(in_sfu),
                      texts)
        self.assertEqual([t for t in texts if re.fullmatch(r'12-\d\d', t)], ['12-%02d' % d for d in range(14, 21)])

        status, _, err = self.run_tool(PLOT, '--quiet-sun', *self.logs)
        self.assertEqual(status, 1)
        self.assertEqual(err, "vantor-plot: --quiet-sun needs the station's site, where the sun's passage is worked "
                              "out from; give --station-file with latitude and longitude\n")
        status, _, err = self.run_tool(PLOT, '--quiet-sun', '--station-file', 'station.toml', *self.logs)
        self.assertEqual((status, err), (0, ''))
        self.assertIn('quiet-sun-2026-12-14_to_2026-12-20.png', os.listdir(self.workdir))


if __name__ == '__main__':
    unittest.main()
