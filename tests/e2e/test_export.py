"""vantor-export read back by the field's own tools: pandas, fitsverify, astropy."""
import datetime
import math
import os
import re
import subprocess
import unittest
import warnings

from station import StationTest

README = os.path.join(os.path.dirname(__file__), '../../README.md')
EXPORT = os.environ.get('VANTOR_EXPORT', os.path.join(os.path.dirname(__file__), '../../build/vantor-export'))

# A morning at 10 s with an F3, a line of junk, and the next day's first readings.
LOG = ''.join('2026-12-23 %02d:%02d:%02d:%02d %03d\n' % (h, m, s, c, f) for h, m, s, c, f in [
    (10, 15, 3, 27, 131), (10, 15, 13, 27, 7), (10, 15, 23, 28, 255)]) + '-----------\n' + \
    '2026-12-23 10:15:33:27 000\nnot a reading\n2026-12-24 00:00:00:05 100\n'
READINGS = [('2026-12-23T10:15:03.27', 131, 0), ('2026-12-23T10:15:13.27', 7, 0), ('2026-12-23T10:15:23.28', 255, 0),
            ('2026-12-23T10:15:33.27', 0, 1), ('2026-12-24T00:00:00.05', 100, 0)]

STATION = """name = "Shed dish"
latitude = 47.37
longitude = 8.55
altitude = 410
frequency_ghz = 11.2
[antenna]
diameter_m = 0.8
[[calibration]]
date = 2026-12-24
sky = 60.0
sun = 180.0
flux_sfu = 280.0
"""


def instant(text):
    return datetime.datetime.fromisoformat(text).replace(tzinfo=datetime.timezone.utc)


class Export(StationTest):
    needs_x = False

    def export(self, *args, zone='UTC'):
        result = subprocess.run([os.path.abspath(EXPORT)] + list(args), cwd=self.workdir, capture_output=True,
                                text=True, timeout=60, env=dict(os.environ, TZ=zone))
        return result.returncode, result.stderr

    def path(self, name):
        return os.path.join(self.workdir, name)

    def test_csv_reads_straight_into_pandas(self):
        import pandas
        self.write('day.log', LOG)
        status, err = self.export('-o', 'day.csv', 'day.log')
        self.assertEqual(status, 0, err)
        self.assertEqual(err, 'vantor-export: skipped 1 line that is not a sample or separator line\n')
        with open(self.path('day.csv')) as csv:
            self.assertEqual(csv.readline(), 'time,flux,event\n')
            self.assertEqual(csv.readline(), '2026-12-23T10:15:03.27+00:00,131,0\n')
        table = pandas.read_csv(self.path('day.csv'), parse_dates=['time'])
        self.assertEqual(str(table['time'].dtype), 'datetime64[ns, UTC]')
        self.assertEqual([(t.to_pydatetime(), f, e) for t, f, e in table.itertuples(index=False)],
                         [(instant(t), f, e) for t, f, e in READINGS])

        status, err = self.export('--day', '2026-12-24', '-o', 'next.csv', 'day.log')
        self.assertEqual(status, 0, err)
        self.assertEqual(len(pandas.read_csv(self.path('next.csv'))), 1, 'one day only')

    def test_the_readmes_pandas_line_reads_every_csv_written(self):
        import pandas
        with open(README) as readme:
            [line] = re.findall(r"`(pandas\.read_csv\('day\.csv'[^`]*)`", readme.read())
        self.write('day.log', LOG)
        self.write('board.log', '2026-12-24 10:15:00:00 131 0526\n2026-12-24 10:15:01:00 002 0007\n')
        self.write('station.toml', STATION)
        cases = [  # arguments, the columns read
            (['day.log'], ['time', 'flux', 'event']),
            (['--station-file', 'station.toml', 'day.log'], ['time', 'flux', 'event', 'sun_elevation', 'sfu']),
            (['--station-file', 'station.toml', 'board.log'], ['time', 'flux', 'adu', 'event', 'sun_elevation', 'sfu']),
        ]
        for args, columns in cases:
            with self.subTest(args=args):
                status, err = self.export('-o', 'day.csv', *args)
                self.assertEqual(status, 0, err)
                table = eval(line.replace("'day.csv'", repr(self.path('day.csv'))), {'pandas': pandas})
                self.assertEqual(list(table.columns), columns)
                self.assertEqual(str(table['time'].dtype), 'datetime64[ns, UTC]')

    def test_csv_in_a_zone_with_summer_time(self):
        """The repeated hour of 25 October in Berlin: offsets tell the two apart, time keeps going on."""
        import pandas
        times = ['01:59:50:00', '02:30:00:00', '02:59:50:00', '02:00:00:00', '02:30:00:00', '03:00:00:00']
        self.write('fall.log', ''.join('2026-10-25 %s 100\n' % t for t in times))
        status, err = self.export('--zone', 'Europe/Berlin', '-o', 'fall.csv', 'fall.log', zone='UTC')
        self.assertEqual(status, 0, err)
        table = pandas.read_csv(self.path('fall.csv'))
        self.assertEqual([t[-6:] for t in table['time']], ['+02:00'] * 3 + ['+01:00'] * 3)
        utc = pandas.to_datetime(table['time'], utc=True)
        self.assertTrue(utc.is_monotonic_increasing)
        self.assertEqual(str(utc.iloc[3]), '2026-10-25 01:00:00+00:00')

    def test_csv_of_whole_days_with_and_without_a_change_of_summer_time(self):
        """A day at 30 s as the station logs it, each time and offset as the zone database gives them."""
        from zoneinfo import ZoneInfo
        for zone, date in [('Europe/Berlin', '2026-03-29'), ('Europe/Berlin', '2026-10-25'),
                           ('Europe/Berlin', '2026-07-01'), ('UTC', '2026-03-29')]:
            with self.subTest(zone=zone, date=date):
                tz = ZoneInfo(zone)
                start = datetime.datetime.fromisoformat(date).replace(tzinfo=tz).astimezone(datetime.timezone.utc)
                end = (datetime.datetime.fromisoformat(date) + datetime.timedelta(days=1)).replace(tzinfo=tz)
                local = []
                while start < end:
                    local.append(start.astimezone(tz))
                    start += datetime.timedelta(seconds=30)
                self.write('day.log', ''.join(t.strftime('%Y-%m-%d %H:%M:%S:00 ') + '%03d\n' % (i % 256)
                                              for i, t in enumerate(local)))
                status, err = self.export('-o', 'day.csv', 'day.log', zone=zone)
                self.assertEqual(status, 0, err)
                expected = ''.join(t.strftime('%Y-%m-%dT%H:%M:%S.00') + t.strftime('%z')[:3] + ':' +
                                   t.strftime('%z')[3:] + ',%d,0\n' % (i % 256) for i, t in enumerate(local))
                with open(self.path('day.csv')) as csv:
                    self.assertEqual(csv.read(), 'time,flux,event\n' + expected)

    def test_fits_passes_fitsverify_and_astropy_reads_the_readings(self):
        from astropy.io import fits
        from astropy.table import Table
        from astropy.time import Time
        self.write('day.log', LOG)
        status, err = self.export('--station', 'Club station', '-o', 'day.fits', 'day.log')
        self.assertEqual(status, 0, err)
        verify = subprocess.run(['fitsverify', self.path('day.fits')], capture_output=True, text=True, timeout=60)
        self.assertEqual(verify.returncode, 0, verify.stdout)
        self.assertIn('Verification found 0 warning(s) and 0 error(s).', verify.stdout)

        header = fits.getheader(self.path('day.fits'), 'READINGS')
        self.assertEqual((header['TIMESYS'], header['TIMEUNIT'], header['TELESCOP']), ('UTC', 's', 'Club station'))
        self.assertEqual((header['DATE-OBS'], header['DATE-END']), ('2026-12-23T10:15:03.27', '2026-12-24T00:00:00.05'))
        self.assertEqual((header['TUNIT1'], header['TUNIT2']), ('s', 'adu'))
        with warnings.catch_warnings():
            warnings.simplefilter('ignore')  # no observatory position: astropy says so
            table = Table.read(self.path('day.fits'), hdu='READINGS', astropy_native=True)
        self.assertIsInstance(table['TIME'], Time)
        self.assertEqual([t.isot for t in table['TIME']], [t + '0' for t, _, _ in READINGS])
        self.assertEqual(list(table['FLUX']), [f for _, f, _ in READINGS])
        self.assertEqual(list(table['EVENT']), [bool(e) for _, _, e in READINGS])

    def test_a_placed_and_calibrated_station_in_the_csv_and_the_fits_file(self):
        """The station's file: comment lines pandas skips, the sun's elevation, the flux in sfu from the
        day of the calibration on; the FITS file's site, receiver and units read by astropy without a word."""
        import pandas
        from astropy.io import fits
        from astropy.table import Table
        self.write('day.log', LOG)
        self.write('station.toml', STATION)
        status, err = self.export('--station-file', 'station.toml', '-o', 'day.csv', 'day.log')
        self.assertEqual(status, 0, err)
        with open(self.path('day.csv')) as csv:
            comments = [line for line in csv if line.startswith('#')]
        self.assertEqual(comments, ['# station: Shed dish\n', '# site: latitude 47.37, longitude 8.55, altitude 410 m\n',
                                    '# telescope: dish of 0.8 m\n', '# frequency: 11.2 GHz\n', '# detector: linear\n',
                                    '# calibration: 2026-12-24: sky 60.00, sun 180.00, 280.0 sfu\n'])
        table = pandas.read_csv(self.path('day.csv'), comment='#')
        self.assertEqual(list(table.columns), ['time', 'flux', 'event', 'sun_elevation', 'sfu'])
        self.assertEqual(list(table['flux']), [f for _, f, _ in READINGS])
        self.assertTrue(table['sfu'][:4].isna().all(), 'no calibration before 2026-12-24')
        self.assertAlmostEqual(table['sfu'][4], 280.0 * (100 - 60) / (180 - 60), places=1)
        self.assertLess(abs(table['sun_elevation'][0] - 17.475), 0.1)  # astropy's, at 10:15 UT in Zurich
        self.assertLess(table['sun_elevation'][4], -60)  # midnight

        status, err = self.export('--station-file', 'station.toml', '-o', 'day.fits', 'day.log')
        self.assertEqual(status, 0, err)
        verify = subprocess.run(['fitsverify', self.path('day.fits')], capture_output=True, text=True, timeout=60)
        self.assertIn('Verification found 0 warning(s) and 0 error(s).', verify.stdout)
        header = fits.getheader(self.path('day.fits'), 'READINGS')
        self.assertEqual((header['OBSGEO-B'], header['OBSGEO-L'], header['OBSGEO-H']), (47.37, 8.55, 410))
        self.assertEqual((header['TELESCOP'], header['OBJECT'], header['FREQ']), ('Shed dish', 'Sun', 11.2e9))
        self.assertEqual(header['INSTRUME'], '11.2 GHz receiver, linear detector')
        self.assertIsInstance(header['CLOCKSYN'], bool)
        self.assertGreaterEqual(header['CLOCKERR'], 0)
        self.assertEqual([header.get('TUNIT%d' % i) for i in range(1, 6)], ['s', 'adu', None, 'deg', '10**4 Jy'])
        self.assertIn('FLUX_SFU calibrated by 2026-12-24: sky 60.00, sun 180.00, 280.0 sfu', str(header['COMMENT']))
        with warnings.catch_warnings():
            warnings.simplefilter('error')
            # This machine's leap-second table ends before 2026: the library's words, not the file's.
            warnings.filterwarnings('ignore', message='.*(dubious year|leap-second file is expired)')
            table = Table.read(self.path('day.fits'), hdu='READINGS', astropy_native=True)
        self.assertEqual(table['FLUX_SFU'].unit.to('W m-2 Hz-1'), 1e-22, 'one solar flux unit')
        self.assertEqual(table['TIME'].location.lat.deg.round(6), 47.37)
        self.assertAlmostEqual(float(table['FLUX_SFU'][4]), 280.0 * (100 - 60) / (180 - 60), places=4)
        self.assertTrue(all(math.isnan(value) for value in table['FLUX_SFU'][:4]), 'not calibrated before 2026-12-24')

    def test_a_10_bit_boards_own_value_in_an_adu_column(self):
        """Its calibration is in the board's units: the flux in sfu is worked out from its value."""
        import pandas
        from astropy.io import fits
        from astropy.table import Table
        values = [526, 7, 1023, 240]
        self.write('day.log', ''.join('2026-12-24 10:15:%02d:00 %03d %04d\n' % (i, (v * 510 + 1023) // 2046, v)
                                      for i, v in enumerate(values)))
        self.write('station.toml', STATION)
        status, err = self.export('--station-file', 'station.toml', '-o', 'day.csv', 'day.log')
        self.assertEqual(status, 0, err)
        table = pandas.read_csv(self.path('day.csv'), comment='#')
        self.assertEqual(list(table.columns), ['time', 'flux', 'adu', 'event', 'sun_elevation', 'sfu'])
        self.assertEqual(list(table['flux']), [131, 2, 255, 60])
        self.assertEqual(list(table['adu']), values)
        self.assertAlmostEqual(table['sfu'][3], 280.0 * (240 - 60) / (180 - 60), places=1)

        status, err = self.export('--station-file', 'station.toml', '-o', 'day.fits', 'day.log')
        self.assertEqual(status, 0, err)
        verify = subprocess.run(['fitsverify', self.path('day.fits')], capture_output=True, text=True, timeout=60)
        self.assertIn('Verification found 0 warning(s) and 0 error(s).', verify.stdout)
        header = fits.getheader(self.path('day.fits'), 'READINGS')
        self.assertEqual([header['TTYPE%d' % i] for i in range(1, 5)], ['TIME', 'FLUX', 'ADU', 'EVENT'])
        self.assertEqual(header['TUNIT3'], 'adu')
        self.assertEqual(header.comments['TTYPE3'], "the board's own reading, 0 to 1023")
        with warnings.catch_warnings():
            warnings.simplefilter('error')
            warnings.filterwarnings('ignore', message='.*(dubious year|leap-second file is expired)')
            readings = Table.read(self.path('day.fits'), hdu='READINGS', astropy_native=True)
        self.assertEqual(list(readings['ADU']), values)
        self.assertEqual(list(readings['FLUX']), [131, 2, 255, 60])
        self.assertAlmostEqual(float(readings['FLUX_SFU'][3]), 280.0 * (240 - 60) / (180 - 60), places=4)

    def test_errors_say_why_and_leave_nothing(self):
        self.write('day.log', LOG)
        os.mkfifo(self.path('fifo.log'))
        cases = [
            (['-o', 'out/day.fits', 'day.log'], 'cannot write out/day.fits (No such file or directory); make its '
             'directory first'),
            (['-o', 'day.csv', 'missing.log'], 'cannot read missing.log (No such file or directory)'),
            (['-o', 'day.csv', 'fifo.log'], 'cannot read fifo.log (a FIFO)'),
            (['--day', '2026-12-20', '-o', 'day.fits', 'day.log'], 'no readings of the days asked for'),
            (['-o', 'day.xls', 'day.log'], '-o day.xls: the name must end in .csv or .fits'),
            (['day.log'], 'no output given: -o OUT.csv or -o OUT.fits'),
            (['--zone', 'Mars/Olympus', '-o', 'day.csv', 'day.log'], 'the time zone Mars/Olympus (--zone) is not known'),
            (['--day', '2026-12-23', '--from', '2026-12-23', '-o', 'day.csv', 'day.log'], '--day and --from/--to'),
            (['--bogus', '-o', 'day.csv', 'day.log'], 'unknown option --bogus (usage: vantor-export'),
            (['--station-file', 'day.log', '-o', 'day.csv', 'day.log'], 'day.log:1: not TOML'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, err = self.export(*args)
                self.assertEqual(status, 1)
                self.assertTrue(err.startswith('vantor-export: '), err)
                self.assertIn(message, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(sorted(os.listdir(self.workdir)), ['day.log', 'fifo.log'])


if __name__ == '__main__':
    unittest.main()
