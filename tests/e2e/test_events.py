"""vantor-events on logs with bursts of known times: what it finds, in its three formats, and how it
refuses."""
import datetime
import io
import json
import math
import os
import random
import shutil
import subprocess
import tempfile
import signal
import unittest

from station import wait_for
from test_web import PATIENCE, WebStationTest, fetch

EVENTS = os.environ.get('VANTOR_EVENTS', os.path.join(os.path.dirname(__file__), '../../build/vantor-events'))
DAY, NEXT = datetime.date(2026, 12, 21), datetime.date(2026, 12, 22)
QUIET = 100


class Burst:
    """A linear rise to its height, then an exponential fall; begin and peak in seconds from DAY's midnight."""

    def __init__(self, begin, rise, height, fall):
        self.begin, self.peak, self.height, self.fall = begin, begin + rise, height, fall

    def flux(self, t):
        if t < self.begin:
            return 0.0
        if t < self.peak:
            return self.height * (t - self.begin) / (self.peak - self.begin)
        return self.height * math.exp(-(t - self.peak) / self.fall)


def hours(h, m=0, s=0):
    return (h * 60 + m) * 60 + s


SIMPLE = Burst(hours(10), 20, 60, 60)
# Two maxima, the second the higher: a complex burst, its peak the second.
COMPLEX = [Burst(hours(12), 30, 40, 40), Burst(hours(12, 1, 30), 30, 50, 60)]
SATURATED = Burst(hours(14), 30, 250, 120)
MIDNIGHT = Burst(hours(23, 58), 60, 50, 90)
SPIKE = hours(16)
# What the finder must report: begin, peak, kind, lower limit.
KNOWN = [(SIMPLE.begin, SIMPLE.peak, 'simple', False), (COMPLEX[0].begin, COMPLEX[1].peak, 'complex', False),
         (SATURATED.begin, SATURATED.peak, 'simple', True), (MIDNIGHT.begin, MIDNIGHT.peak, 'simple', False)]


def flux_at(t, noise, full_scale=255):
    """On a byte's scale, or on a board's whose range is above it (the same flux in its units)."""
    units = (full_scale + 1) / 256
    if t == SPIKE:
        return round(250 * units)
    above = sum(burst.flux(t) for burst in [SIMPLE, SATURATED, MIDNIGHT] + COMPLEX)
    return max(0, min(full_scale, round((QUIET + above + noise.gauss(0, 1.5)) * units)))


def log_lines(first, last, noise, full_scale=255):
    """A reading a second from first to last (seconds from DAY's midnight), as the station logs them: a
    board above 8 bits (full_scale 1023, say) with its own value after the byte, the same day in its units."""
    lines = []
    for t in range(first, last):
        stamp = datetime.datetime.combine(DAY, datetime.time()) + datetime.timedelta(seconds=t)
        if full_scale == 255:
            lines.append('%s:00 %03d\n' % (stamp.strftime('%Y-%m-%d %H:%M:%S'), flux_at(t, noise)))
        else:
            value = flux_at(t, noise, full_scale)
            lines.append('%s:00 %03d %04d\n' % (stamp.strftime('%Y-%m-%d %H:%M:%S'),
                                                 (value * 510 + full_scale) // (2 * full_scale), value))
    return ''.join(lines)


def instant(text):
    return datetime.datetime.fromisoformat(text)


def seconds_of(text):
    """Seconds from DAY's midnight of an ISO 8601 time."""
    midnight = datetime.datetime.combine(DAY, datetime.time(), datetime.timezone.utc)
    return (instant(text) - midnight).total_seconds()


class Events(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.logs = tempfile.mkdtemp(prefix='vantor-events-')
        noise = random.Random(7)
        # The first day in two logs, split in the complex burst's quiet before it; the next day's morning.
        for name, first, last in [('a.log', hours(8), hours(11, 50)), ('b.log', hours(11, 50), hours(24)),
                                  ('c.log', hours(24), hours(28))]:
            with open(os.path.join(cls.logs, name), 'w') as log:
                log.write(log_lines(first, last, noise))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.logs, True)

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix='vantor-e2e-')
        self.addCleanup(shutil.rmtree, self.workdir, True)

    def events(self, *args, logs=('c.log', 'a.log', 'b.log')):
        result = subprocess.run([os.path.abspath(EVENTS)] + list(args) + [os.path.join(self.logs, log) for log in logs],
                                cwd=self.workdir, capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, TZ='UTC'))
        return result.returncode, result.stdout, result.stderr

    def found(self, *args, **options):
        status, out, err = self.events('--format', 'json', *args, **options)
        self.assertEqual((status, err), (0, ''))
        return json.loads(out)

    def test_the_known_bursts_are_found_and_the_spike_is_not(self):
        found = self.found()
        self.assertEqual(len(found), len(KNOWN), found)
        for event, (begin, peak, kind, lower_limit) in zip(found, KNOWN):
            with self.subTest(begin=begin):
                self.assertLess(abs(seconds_of(event['begin']) - begin), 15, event)
                self.assertLess(abs(seconds_of(event['peak_time']) - peak), 5 if not lower_limit else 30, event)
                self.assertGreater(seconds_of(event['end']), seconds_of(event['peak_time']))
                self.assertEqual((event['kind'], event['lower_limit'], event['cut'], event['units']),
                                 (kind, lower_limit, '', 'adu'))
                self.assertAlmostEqual(event['baseline'], QUIET, delta=2)
        self.assertTrue(found[-1]['end'].startswith(NEXT.isoformat()), 'cut at midnight')
        self.assertTrue(found[2]['peak'] >= 254, found[2])

    def test_a_10_bit_boards_bursts_are_found_on_its_own_values(self):
        with open(os.path.join(self.logs, 'ten.log'), 'w') as log:
            log.write(log_lines(hours(8), hours(28), random.Random(7), full_scale=1023))
        found = self.found(logs=('ten.log',))
        self.assertEqual([(event['kind'], event['lower_limit']) for event in found],
                         [(kind, lower_limit) for _, _, kind, lower_limit in KNOWN])
        for event, (begin, _, _, _) in zip(found, KNOWN):
            self.assertLess(abs(seconds_of(event['begin']) - begin), 15, event)
            self.assertAlmostEqual(event['baseline'], QUIET * 4, delta=8)
        self.assertEqual(found[2]['peak'], 1023, 'the board\'s top')

    def test_csv_json_and_report_describe_the_same_events(self):
        import pandas
        found = self.found()
        status, _, err = self.events('-o', 'events.csv')
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(os.listdir(self.workdir), ['events.csv'], 'written whole, nothing left beside it')
        table = pandas.read_csv(os.path.join(self.workdir, 'events.csv'), parse_dates=['begin', 'peak_time', 'end'],
                                keep_default_na=False)
        self.assertEqual(list(table.columns), list(found[0].keys()))
        for row, event in zip(table.to_dict('records'), found):
            for key in ('begin', 'peak_time', 'end'):
                self.assertEqual(row[key].to_pydatetime(), instant(event[key]))
            for key in ('baseline', 'peak', 'above', 'units', 'kind', 'lower_limit', 'cut'):
                self.assertEqual(row[key], event[key], key)

        status, report, err = self.events('--format', 'report', '--station', 'SHED', '--frequency', '10700')
        self.assertEqual((status, err), (0, ''))
        lines = report.splitlines()
        # Without the station's site the quiet sun is not measured: no figure in the day line.
        self.assertEqual(lines[0], 'SHED  2026-12-21 10700 0800-2359       -       4')
        self.assertEqual(lines[5], 'SHED  2026-12-22 10700 0000-0359       -       0')
        self.assertEqual(len(lines), 6)
        for line, event in zip(lines[1:5], found):
            with self.subTest(line=line):
                hhmm = lambda key: event[key][11:13] + event[key][14:16]
                flag = '>' if event['lower_limit'] else '='
                kind = '5' if event['kind'] == 'complex' else '3'
                clipped = ' at least, clipped %.0f s' % event['clipped_seconds'] if event['lower_limit'] else ''
                self.assertEqual(line, '      %s %s %s %s %7.1f %s%s' % (hhmm('begin'), kind, hhmm('end'), flag,
                                                                        event['above'], hhmm('peak_time'), clipped))

    def test_the_station_file_gives_the_indicator_the_frequency_and_the_flux_in_sfu(self):
        """Calibrated from the second day on: the first stays in adu, the options still win."""
        with open(os.path.join(self.workdir, 'station.toml'), 'w') as station:
            # Trusted for as long as these days lie in the past: the tools say nothing of its age.
            station.write('indicator = "VANT1"\nfrequency_ghz = 11.2\ncalibration_max_age_days = 36500\n'
                          '[[calibration]]\ndate = %s\n'
                          'sky = 50\nsun = 150\nflux_sfu = 200\n' % NEXT.isoformat())
        status, report, err = self.events('--format', 'report', '--station-file', 'station.toml')
        self.assertEqual((status, err), (0, ''))
        lines = report.splitlines()
        self.assertEqual(lines[0], 'VANT1 2026-12-21 11200 0800-2359       -       4')
        self.assertEqual(lines[5], 'VANT1 2026-12-22 11200 0000-0359       -       0')
        status, report, err = self.events('--format', 'report', '--station-file', 'station.toml', '--station', 'SHED',
                                          '--frequency', '10700')
        self.assertTrue(report.startswith('SHED  2026-12-21 10700 '), report)

        with open(os.path.join(self.workdir, 'station.toml'), 'w') as station:
            station.write('calibration_max_age_days = 36500\n[[calibration]]\ndate = %s\nsky = 50\nsun = 150\n'
                          'flux_sfu = 200\n' % DAY.isoformat())
        in_adu, in_sfu = self.found(), self.found('--station-file', 'station.toml')
        self.assertEqual(len(in_sfu), len(in_adu))
        sfu = lambda adu: 200 * (adu - 50) / 100
        for adu, event in zip(in_adu, in_sfu):
            self.assertEqual(event['units'], 'sfu')
            self.assertAlmostEqual(event['baseline'], sfu(adu['baseline']), delta=0.02)
            self.assertAlmostEqual(event['peak'], sfu(adu['peak']), delta=0.02)
            self.assertAlmostEqual(event['above'], event['peak'] - event['baseline'], delta=0.01)

    def test_days_select_the_events_begun_on_them(self):
        """A day is read with its neighbours: an event begun before midnight ends after it, uncut."""
        cases = [
            (['--day', DAY.isoformat()], ('c.log', 'a.log', 'b.log'), 4, ''),
            (['--from', DAY.isoformat(), '--to', NEXT.isoformat()], ('b.log', 'c.log', 'a.log'), 4, ''),
            (['--from', DAY.isoformat(), '--to', DAY.isoformat()], ('a.log', 'b.log'), 4, 'end of record'),
            (['--day', NEXT.isoformat()], ('c.log', 'a.log', 'b.log'), 0, None),
            (['--days', '1'], ('a.log', 'b.log', 'c.log'), 0, None),
        ]
        for args, logs, count, last_cut in cases:
            with self.subTest(args=args, logs=logs):
                found = self.found(*args, logs=logs)
                self.assertEqual(len(found), count)
                if found:
                    self.assertEqual(found[-1]['cut'], last_cut)

    def test_errors_are_one_line_with_status_1_and_write_nothing(self):
        cases = [
            (['-o', 'out.csv'], ('missing.log',), 'cannot read '),
            (['--day', '2026-12-32', '-o', 'out.csv'], ('a.log',), '--day 2026-12-32 is not a date'),
            (['--format', 'xml', '-o', 'out.csv'], ('a.log',), '--format xml is not a format; give csv, json or report'),
            (['--station', 'far too long', '-o', 'out.csv'], ('a.log',), 'is not a station indicator'),
            (['--frequency', '11.2', '-o', 'out.csv'], ('a.log',), 'is not a frequency in MHz'),
            (['--day', '2026-12-01', '-o', 'out.csv'], ('a.log',), 'no readings of the days asked for'),
            (['-o', 'no/such/out.csv'], ('a.log',), 'cannot write no/such/out.csv'),
            (['--bogus'], ('a.log',), 'unknown option --bogus (usage: vantor-events'),
            (['--station-file', 'none.toml'], ('a.log',), 'cannot read the station\'s file none.toml'),
        ]
        for args, logs, message in cases:
            with self.subTest(args=args):
                status, out, err = self.events(*args, logs=logs)
                self.assertEqual((status, out), (1, ''))
                self.assertTrue(err.startswith('vantor-events: '), err)
                self.assertIn(message, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(os.listdir(self.workdir), [])


DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data')


def palehua(folder, ghz, scale, median):
    """The station file of the RSTN's Palehua dish (it tracks the sun), calibrated for the scale the
    excerpt was written at: a 12-bit board at 100 + sfu, or a byte at 40 + 80 sfu / median."""
    sky, sun = (100, 100 + median) if scale == 12 else (40, 120)
    path = os.path.join(folder, 'palehua.toml')
    with open(path, 'w') as station:
        # A calibration of 2013 is years old today: the tools would say so.
        station.write('name = "Palehua"\nlatitude = 21.4\nlongitude = -158.1\naltitude = 500\nfrequency_ghz = %s\n'
                      'calibration_max_age_days = 36500\n[antenna]\nmount = "tracking"\n[[calibration]]\ndate = 2013-10-27\nsky = %g\nsun = %g\n'
                      'flux_sfu = %g\n' % (ghz, sky, sun, median))
    return path


def at(text):
    return datetime.datetime.fromisoformat('2013-' + text + '+00:00')


def near(text, wanted, seconds):
    return abs((instant(text) - at(wanted)).total_seconds()) <= seconds


class RealExcerpts(unittest.TestCase):
    """Stretches of the RSTN's real record of 2013-10-27/28 (tests/data, cut from its 1-s flux in sfu at
    every n-th reading), each with what an observer wants of it."""

    CASES = [
        # log, GHz, bits, median sfu, what, the events' checks
        ('rstn-sunrise.log', 8.8, 12, 314, 'the sunrise ramp and a swell of the low sun are no burst', []),
        ('rstn-calibration.log', 8.8, 12, 314, "the receiver's calibration, a dip and a recovery across gaps",
         [lambda e: e['class'] == 'instrument' and e['reason'] == 'calibration' and near(e['begin'], '10-27 22:35:43', 10)
          and instant(e['end']) < at('10-27 22:50:00')]),
        ('rstn-x1-clipped.log', 8.8, 8, 314, 'the X1.0 clipped at 8 bits: one event, a lower limit, with its tail',
         [lambda e: e['class'] == 'burst' and e['lower_limit'] and e['clipped_seconds'] >= 60 and e['above'] > 500
          and instant(e['begin']) < at('10-28 01:53:00') and instant(e['end']) > at('10-28 02:31:00')]),
        ('rstn-complex.log', 8.8, 12, 314, 'a complex burst: one event, both maxima',
         [lambda e: e['class'] == 'burst' and e['kind'] == 'complex' and near(e['peak_time'], '10-27 17:51:42', 5)
          and any(near(m['time'], '10-27 17:59:26', 10) for m in e['maxima']) and 180 < e['above'] < 230]),
        ('rstn-small-on-rise.log', 15.4, 12, 572, 'a small burst on the rising level of the morning',
         [lambda e: e['class'] == 'burst' and near(e['peak_time'], '10-27 17:27:31', 30) and 30 <= e['above'] <= 50
          and near(e['begin'], '10-27 17:24:50', 60)]),
    ]

    def test_each_excerpt_gives_what_an_observer_sees_in_it(self):
        for log, ghz, bits, median, what, checks in self.CASES:
            with self.subTest(what):
                with tempfile.TemporaryDirectory(prefix='vantor-real-') as folder:
                    found = subprocess.run([os.path.abspath(EVENTS), '--format', 'json', '--station-file',
                                            palehua(folder, ghz, bits, median), os.path.join(DATA, log)],
                                           capture_output=True, text=True, timeout=60, env=dict(os.environ, TZ='UTC'))
                self.assertEqual((found.returncode, found.stderr), (0, ''))
                events = json.loads(found.stdout)
                self.assertEqual(len(events), len(checks), events)
                for check, event in zip(checks, events):
                    self.assertTrue(check(event), event)


class ReplayedRealStretch(WebStationTest):
    """The complex burst of the real record replayed through the station, on the record's day (a
    faked clock at ten times its pace, a reading a second), on a byte's scale: the live finder's events
    are vantor-events' on the log the station wrote."""

    def counting_source(self):
        with open(os.path.join(DATA, 'rstn-complex.log')) as excerpt:
            fields = [line.split() for line in excerpt.read().split('\n')[:-1]]
        # Its board values (100 + sfu) on the 8-bit station's scale.
        lines = ['%s %s %03d\n' % (date, time, max(0, min(255, round(40 + 80 * (int(board) - 100) / 314))))
                 for date, time, _, board in fields]
        return 'file:' + self.write('replayed.log', ''.join(lines))

    def test_the_live_finders_events_are_those_found_in_its_log(self):
        if not shutil.which('faketime'):
            self.skipTest('faketime is not installed')
        station_file = palehua(self.workdir, 8.8, 8, 314)
        station, port = self.start_serving(log='flux-%Y-%m-%d.log', env={
            'VANTOR_STATION': station_file,
            'LD_PRELOAD': '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1',
            'FAKETIME': '@2013-10-27 17:38:00 x10', 'FAKETIME_DONT_FAKE_MONOTONIC': '1'})
        log = os.path.join(self.workdir, 'flux-2013-10-27.log')

        def ended_live():
            status, _, body = fetch(port, '/events.json?day=2013-10-27')
            self.assertEqual(status, 200)
            return [event for event in json.loads(body) if not event.pop('running')]
        live = wait_for(ended_live, PATIENCE, 'the complex burst found live and ended')
        station.process.send_signal(signal.SIGTERM)
        self.assertEqual(station.finish()[0], 0)
        found = subprocess.run([os.path.abspath(EVENTS), '--format', 'json', '--station-file', station_file, log],
                               capture_output=True, text=True, timeout=60, env=dict(os.environ, TZ='UTC'))
        self.assertEqual((found.returncode, found.stderr), (0, ''))
        offline = [event for event in json.loads(found.stdout) if event['cut'] != 'end of record']
        for event in offline:
            del event['finder']
        self.assertEqual(live, offline[:len(live)])
        self.assertEqual(live[0]['kind'], 'complex')


if __name__ == '__main__':
    unittest.main()
