"""vantor-calibrate on simulated days: the levels it finds for a fixed and for a tracking dish, what
it refuses, the table it adds to the station's file; the tools saying an old calibration."""
import datetime
import math
import os
import random
import re
import subprocess
import unittest

from station import StationTest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, '../../build')
CALIBRATE = os.environ.get('VANTOR_CALIBRATE', os.path.join(BUILD, 'vantor-calibrate'))
TOOLS = {'vantor-events': os.environ.get('VANTOR_EVENTS', os.path.join(BUILD, 'vantor-events')),
         'vantor-export': os.environ.get('VANTOR_EXPORT', os.path.join(BUILD, 'vantor-export')),
         'vantor-plot': os.environ.get('VANTOR_PLOT', os.path.join(BUILD, 'vantor-plot'))}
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


# Berlin's transit on 2026-12-20 is at 11:04 UT; the simulated day's passage without --longitude at 12:12.
BERLIN = 'name = "Berlin"\nlatitude = 52.5\nlongitude = 13.4\n'
TRACKING = 'name = "Tracker"\nlatitude = 47.0\nlongitude = -3.5\n[antenna]\nmount = "tracking"\n'


def tracking_day(sun_above_sky):
    """A dish that follows the sun from 09:00 to 15:30 UT on 2026-12-21 (it rises at 08:00 at 47 N,
    3.5 W), at 62 before and after (the dish parked) and at 58 from 10:00 to 10:20 and 14:00 to
    14:20, turned off the sun to the cold sky."""
    noise = random.Random(7)
    lines = []
    for second in range(0, 86400, 2):
        hours = second / 3600
        if 10 <= hours < 10 + 1 / 3 or 14 <= hours < 14 + 1 / 3:
            level = 58
        elif 9 <= hours < 15.5:
            level = 62 + sun_above_sky
        else:
            level = 62
        lines.append('2026-12-21 %02d:%02d:%02d:00 %03d\n' % (second // 3600, second // 60 % 60, second % 60,
                                                               round(level + noise.gauss(0, 1.5))))
    return ''.join(lines)


def faint_passage():
    """A fixed dish's passage at Berlin's transit on 2026-12-20, only 5 above a sky of noise 1.5."""
    noise = random.Random(5)
    return ''.join('2026-12-20 %02d:%02d:%02d:00 %03d\n'
                   % (second // 3600, second // 60 % 60, second % 60,
                      round(60 + 5 * math.exp(-((second - 39839) / 600) ** 2) + noise.gauss(0, 1.5)))
                   for second in range(0, 86400, 5))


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
        peak = re.search(r'^# fixed dish, beam 2.00°: the sun\'s passage peaks at (\d\d):(\d\d):(\d\d) \+00:00, \d+ s '
                         r'(before|after) the computed transit \(12:12:\d\d\), 0.\d\d° along its path\n'
                         r'# sun from \d+ readings within 5\d s of the peak, sky from 648\d\d readings 3 h or more from the '
                         r'transit; noise 1.\d\d, the sun 6\d.\d noise units above the sky$', out, re.M)
        self.assertTrue(peak, out)
        hours, minutes, seconds = map(int, peak.groups()[:3])
        self.assertLess(abs(hours * 3600 + minutes * 60 + seconds - 12.2 * 3600), 60)
        sky = float(re.search(r'^sky = (\S+)$', out, re.M).group(1))
        sun = float(re.search(r'^sun = (\S+)$', out, re.M).group(1))
        expected = simulated_sun(hours * 3600 + minutes * 60 + seconds)
        self.assertLess(abs(sky - 60), 0.02 * 60)
        self.assertLess(abs((sun - sky) - (expected - 60)), 0.02 * (expected - 60))
        self.assertIn('# flux_sfu = ', out, 'without --sun-sfu the table says what is missing')
        self.assertEqual(self.read('station.toml'), STATION, 'printed only')

        status, out, err = self.calibrate('--station-file', 'station.toml', '--sun-sfu', '281.5', '--write', 'day.log')
        self.assertEqual((status, err), (0, ''))
        table = out.split('\n', 2)[2]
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

    def test_each_dish_calibrated_as_it_meets_the_sun_or_refused_with_the_way_out(self):
        """Fixed: the passage's peak against the computed transit and the beam. Tracking: the sky where
        the dish was off the sun, or before sunrise. Either: the sun at least 10 noise units up."""
        def simulated(*args):
            return subprocess.run([SIMULATED_DAY] + list(args), capture_output=True, text=True, check=True).stdout
        self.write('plain.log', simulated('2026-12-20', '1'))
        self.write('berlin.log', simulated('--longitude', '13.4', '2026-12-20', '1'))
        self.write('tracking.log', tracking_day(140))
        self.write('faint.log', tracking_day(1.5))
        self.write('late.log', ''.join(line for line in tracking_day(140).splitlines(True) if line[11:13] >= '09'))
        self.write('faint.passage.log', faint_passage())
        self.write('berlin.toml', BERLIN)
        self.write('wide.toml', BERLIN + '[antenna]\nbeam_deg = 20\n')
        self.write('tracking.toml', TRACKING)
        # (station, log, more arguments, the sky and the sun or None, what is said)
        cases = [
            ('berlin.toml', 'plain.log', [], None,
             "cannot calibrate with 2026-12-20: the sun's passage peaks at 12:11:58, 1 h 8 min after the computed "
             "transit (11:03:59), 15.6° along the sun's path where the beam allows 2.0°: check the station file's "
             "longitude and the station's clock, turn the dish to the meridian, or give the beam's width as beam_deg"),
            ('berlin.toml', 'berlin.log', [], (60, 155),
             "# fixed dish, beam 2.00°: the sun's passage peaks at 11:04:"),
            ('wide.toml', 'plain.log', [], (60, 155),
             "# fixed dish, beam 20.00°: the sun's passage peaks at 12:11:58 +00:00, 1 h 8 min after the computed "
             "transit (11:03:59), 15.6"),
            ('berlin.toml', 'faint.passage.log', [], None,
             "the sun stands 3.2 noise units above the sky (sun 64.73, sky 59.97, noise 1.48), fewer than 10: a scale "
             "from it would multiply the noise; calibrate on a clear day with the dish on the sun's path"),
            ('tracking.toml', 'tracking.log', ['--sky', '14:00-14:20', '--sky', '10:00-10:20'], (58, 202),
             '# sun from 1800 readings within 30 min of the transit, sky from 1200 readings of 14:00-14:20, '
             '10:00-10:20 (--sky); noise 1.48, the sun 97.'),
            ('tracking.toml', 'tracking.log', [], (62, 202),
             '# sun from 1800 readings within 30 min of the transit, sky from 14305 readings before sunrise (07:56:48)'),
            ('tracking.toml', 'late.log', [], None,
             'cannot calibrate with 2026-12-21: no readings before sunrise (07:56:48), where a tracking dish\'s sky is '
             'taken; give the log from midnight on, or name stretches where the dish pointed off the sun with --sky'),
            ('tracking.toml', 'faint.log', [], None,
             'cannot calibrate with 2026-12-21: the sun stands 1.0 noise units above the sky (sun 63.46, sky 62.02, '
             'noise 1.48), fewer than 10'),
        ]
        for station, log, args, levels, said in cases:
            with self.subTest(station=station, log=log, args=args):
                status, out, err = self.calibrate('--station-file', station, *args, log)
                if levels is None:
                    self.assertEqual((status, out), (1, ''))
                    self.assertTrue(err.startswith('vantor-calibrate: '), err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertIn(said, err)
                    continue
                self.assertEqual((status, err), (0, ''))
                self.assertIn(said, out)
                sky = float(re.search(r'^sky = (\S+)$', out, re.M).group(1))
                sun = float(re.search(r'^sun = (\S+)$', out, re.M).group(1))
                self.assertLess(abs(sky - levels[0]), 0.2, out)
                self.assertLess(abs(sun - levels[1]), 0.01 * (levels[1] - levels[0]), out)
        status, _, err = self.calibrate('--station-file', 'tracking.toml', 'faint.log')
        self.assertIn('fewer than 10: a scale from it would multiply the noise; name stretches where the dish pointed '
                      'off the sun with --sky HH:MM-HH:MM, or calibrate on a clearer day', err)

    def test_the_tools_say_a_calibration_older_than_the_file_allows(self):
        today = datetime.datetime.now(datetime.timezone.utc).date()
        def station(age, allowed=''):
            return ('name = "Club dish"\n%s[[calibration]]\ndate = %s\nsky = 58\nsun = 150\nflux_sfu = 250\n'
                    % (allowed, (today - datetime.timedelta(days=age)).isoformat()))
        cases = [(station(91), 91, 90), (station(89), None, None), (station(200, 'calibration_max_age_days = 365\n'), None, None),
                 (station(31, 'calibration_max_age_days = 30\n'), 31, 30), ('name = "Club dish"\n', None, None)]
        outputs = {'vantor-events': [], 'vantor-export': ['-o', 'day.csv'], 'vantor-plot': ['-o', 'day.png']}
        for text, age, allowed in cases:
            self.write('old.toml', text)
            for tool, output in outputs.items():
                with self.subTest(tool=tool, station=text):
                    result = subprocess.run([os.path.abspath(TOOLS[tool]), '--station-file', 'old.toml'] + output +
                                            ['day.log'], cwd=self.workdir, capture_output=True, text=True, timeout=120,
                                            env=dict(os.environ, TZ='UTC'))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    if age is None:
                        self.assertEqual(result.stderr, '')
                        continue
                    made = (today - datetime.timedelta(days=age)).isoformat()
                    self.assertEqual(result.stderr,
                                     '%s: old.toml: its latest calibration, of %s, is %d days old, more than the %d that '
                                     'calibration_max_age_days allows, so its solar flux units may be off; calibrate '
                                     'again (vantor-calibrate), or raise calibration_max_age_days\n'
                                     % (tool, made, age, allowed))

    def test_errors_say_why_and_change_nothing(self):
        self.write('nosite.toml', 'name = "Club dish"\n')
        self.write('bad.toml', 'name = "Club dish"\nlatitude = 47\nlongitude = -3.5\ngain = 30\n')
        cases = [
            (['day.log'], 'no station\'s file given: --station-file PATH'),
            (['--station-file', 'nosite.toml', 'day.log'], 'nosite.toml gives no latitude and longitude; add them'),
            (['--station-file', 'bad.toml', 'day.log'], 'bad.toml:4: gain: not a key of the station\'s file'),
            (['--station-file', 'missing.toml', 'day.log'], 'cannot read the station\'s file missing.toml'),
            (['--station-file', 'station.toml', '--write', 'day.log'], '--write needs --sun-sfu'),
            (['--station-file', 'station.toml', '--flux', 'lots', 'day.log'], '--flux lots is not a flux'),
            (['--station-file', 'station.toml', '--sun-sfu', '0', 'day.log'], '--sun-sfu 0 is not a flux'),
            (['--station-file', 'station.toml', '--sun-sfu', '280', '--flux', '280', 'day.log'],
             '--sun-sfu and --flux both give the sun\'s flux; give one of them'),
            (['--station-file', 'station.toml', '--sky', '05:00-06:00', '--sky', '9-10', 'day.log'],
             '--sky 9-10 is not a stretch of the day; give HH:MM-HH:MM'),
            (['--station-file', 'station.toml', '--sky', '07:00-06:00', 'day.log'], '--sky 07:00-06:00 is not a stretch'),
            (['--station-file', 'station.toml', '--sky', '23:00-24:01', 'day.log'], '--sky 23:00-24:01 is not a stretch'),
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
