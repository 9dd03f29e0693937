"""vantor-calibrate on a simulated day: the levels it finds, the table it adds to the station's file."""
import math
import os
import re
import subprocess
import unittest

from station import StationTest

HERE = os.path.dirname(os.path.abspath(__file__))
CALIBRATE = os.environ.get('VANTOR_CALIBRATE', os.path.join(HERE, '../../build/vantor-calibrate'))
SIMULATED_DAY = os.path.join(HERE, '../../scripts/simulated-day')

# The simulated day's sun crosses the beam at 12:12 UT: so does the real one at 3.5 degrees west.
STATION = '''# the club's dish
name = "Club dish"
latitude = 47.0
longitude = -3.5
[[calibration]]  # the first, by hand
date = 2026-11-02
sky = 58
sun = 150
flux_sfu = 250
'''


def simulated_sun(seconds):
    """The simulated day's level without noise and bursts: its sky and the sun in the beam."""
    return 60 + 95 * math.exp(-((seconds - 12.2 * 3600) / 5400) ** 2)


class Calibrate(StationTest):
    needs_x = False

    def calibrate(self, *args):
        result = subprocess.run([os.path.abspath(CALIBRATE)] + list(args), cwd=self.workdir, capture_output=True,
                                text=True, timeout=60, env=dict(os.environ, TZ='UTC'))
        return result.returncode, result.stdout, result.stderr

    def read(self, name):
        with open(os.path.join(self.workdir, name)) as text:
            return text.read()

    def setUp(self):
        super().setUp()
        with open(os.path.join(self.workdir, 'day.log'), 'w') as log:
            subprocess.run([SIMULATED_DAY, '2026-12-21', '1'], stdout=log, check=True)
        self.write('station.toml', STATION)

    def test_the_levels_of_the_day_within_two_percent_and_the_table_added_to_the_file(self):
        status, out, err = self.calibrate('--station-file', 'station.toml', 'day.log')
        self.assertEqual((status, err), (0, ''))
        transit = re.search(r'^# transit (\d\d):(\d\d):(\d\d) \+00:00, sky from \d+ readings, sun from \d+$', out, re.M)
        hours, minutes, seconds = map(int, transit.groups())
        self.assertLess(abs(hours * 3600 + minutes * 60 + seconds - 12.2 * 3600), 60)
        sky = float(re.search(r'^sky = (\S+)$', out, re.M).group(1))
        sun = float(re.search(r'^sun = (\S+)$', out, re.M).group(1))
        expected = simulated_sun(hours * 3600 + minutes * 60 + seconds)
        self.assertLess(abs(sky - 60), 0.02 * 60)
        self.assertLess(abs((sun - sky) - (expected - 60)), 0.02 * (expected - 60))
        self.assertIn('# flux_sfu = ', out, 'without --flux the table says what is missing')
        self.assertEqual(self.read('station.toml'), STATION, 'printed only')

        status, out, err = self.calibrate('--station-file', 'station.toml', '--flux', '281.5', '--write', 'day.log')
        self.assertEqual((status, err), (0, ''))
        table = out.split('\n', 1)[1]
        self.assertTrue(table.startswith('[[calibration]]\ndate = 2026-12-21\n'), table)
        self.assertTrue(table.endswith('flux_sfu = 281.50\n'), table)
        self.assertEqual(self.read('station.toml'), STATION + '\n' + table, 'the earlier one and the comments kept')
        self.assertEqual(sorted(os.listdir(self.workdir)), ['day.log', 'station.toml'])

        status, _, err = self.calibrate('--station-file', 'station.toml', '--flux', '290', '--write', 'day.log')
        self.assertEqual(status, 1)
        self.assertIn('station.toml already holds a calibration of 2026-12-21; remove it first', err)

    def test_a_10_bit_boards_levels_in_its_own_units(self):
        lines = []
        for line in self.read('day.log').splitlines():
            fields = line.split(' ')
            if len(fields) == 3:
                fields.append('%04d' % round(int(fields[2]) * 1023 / 255))
            lines.append(' '.join(fields) + '\n')
        self.write('ten.log', ''.join(lines))
        status, out, err = self.calibrate('--station-file', 'station.toml', 'ten.log')
        self.assertEqual((status, err), (0, ''))
        sky = float(re.search(r'^sky = (\S+)$', out, re.M).group(1))
        self.assertLess(abs(sky - 60 * 1023 / 255), 0.02 * 60 * 1023 / 255)

    def test_errors_say_why_and_change_nothing(self):
        self.write('nosite.toml', 'name = "Club dish"\n')
        self.write('bad.toml', 'name = "Club dish"\nlatitude = 47\nlongitude = -3.5\ngain = 30\n')
        cases = [
            (['day.log'], 'no station\'s file given: --station-file PATH'),
            (['--station-file', 'nosite.toml', 'day.log'], 'nosite.toml gives no latitude and longitude; add them'),
            (['--station-file', 'bad.toml', 'day.log'], 'bad.toml:4: gain: not a key of the station\'s file'),
            (['--station-file', 'missing.toml', 'day.log'], 'cannot read the station\'s file missing.toml'),
            (['--station-file', 'station.toml', '--write', 'day.log'], '--write needs --flux'),
            (['--station-file', 'station.toml', '--flux', 'lots', 'day.log'], '--flux lots is not a flux'),
            (['--station-file', 'station.toml', '--day', '2026-12-20', 'day.log'], 'no readings of the day asked for'),
            (['--station-file', 'station.toml', '--days', '2', 'day.log'], 'unknown option --days'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = self.calibrate(*args)
                self.assertEqual((status, out), (1, ''))
                self.assertTrue(err.startswith('vantor-calibrate: '), err)
                self.assertIn(message, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(self.read('station.toml'), STATION)

        # Half a day: its transit but not its sky.
        with open(os.path.join(self.workdir, 'day.log')) as whole:
            noon = [line for line in whole if '10:00:00:00' <= line[11:22] <= '14:00:00:00']
        self.write('noon.log', ''.join(noon))
        status, _, err = self.calibrate('--station-file', 'station.toml', 'noon.log')
        self.assertEqual(status, 1)
        self.assertIn('cannot calibrate with 2026-12-21: no readings 3 hours or more from the sun\'s transit', err)


if __name__ == '__main__':
    unittest.main()
