"""vantor-plot as an observer runs it on the station's logs."""
import csv
import datetime
import io
import json
import math
import os
import random
import re
import resource
import signal
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

from station import StationTest

PLOT = os.environ.get('VANTOR_PLOT', os.path.join(os.path.dirname(__file__), '../../build/vantor-plot'))
EVENTS = os.environ.get('VANTOR_EVENTS', os.path.join(os.path.dirname(__file__), '../../build/vantor-events'))
README = os.path.join(os.path.dirname(__file__), '../../README.md')
PLOT_SERVICE = os.path.join(os.path.dirname(__file__), '../../contrib/user/vantor-plot.service')
SVG = '{http://www.w3.org/2000/svg}'
TRACE = '#143CC8'  # the readings' colour
BURST_SHADE = bytes((255, 230, 160))
NIGHT_SHADE, TRANSIT = bytes((226, 230, 240)), bytes((220, 130, 0))
SUN_PROBE = os.environ.get('VANTOR_SUN_PROBE', os.path.join(os.path.dirname(__file__), '../../build/tests/sun_probe'))
# The plot's pixel columns: its left margin, and the right margins of strips and of an overlay.
PLOT_LEFT, PLOT_RIGHT, OVERLAY_RIGHT, PLOT_WIDTH = 100, 40, 300, 1200
# Pictures drawn by PLplot's own PNG device, which the plot's faster encoding must match pixel for pixel.
PICTURES = os.path.join(os.path.dirname(__file__), 'pictures')


def day_log(date, gap=(30000, 33000), start=0, end=86400, flux=None):
    """A day at 1 s with a gap, a separator and a junk line."""
    lines = ['a note the observer typed']
    for second in range(start, end):
        if gap[0] < second < gap[1]:
            continue
        if second == 40000:
            lines.append('-----------')
        lines.append('%s %02d:%02d:%02d:00 %03d' % (date, second // 3600, second // 60 % 60, second % 60,
                                                    flux if flux is not None else 100 + second % 7))
    return '\n'.join(lines) + '\n'


def burst_log(date, first=10 * 3600, last=10 * 3600 + 1200, burst=10 * 3600 + 300):
    """A reading a second: a quiet level with noise, then an impulsive burst (20 s up by 60, 90 s to fall by 1/e)."""
    noise = random.Random(3)
    lines = []
    for second in range(first, last):
        since = second - burst
        above = 0 if since < 0 else 3 * since if since < 20 else 60 * math.exp(-(since - 20) / 90)
        flux = max(0, min(255, round(100 + above + noise.gauss(0, 1.5))))
        lines.append('%s %02d:%02d:%02d:00 %03d' % (date, second // 3600, second // 60 % 60, second % 60, flux))
    return '\n'.join(lines) + '\n'


def png_rows(path):
    """The pixel rows of an 8-bit RGB or RGBA PNG, not interlaced (cairo's), and the bytes a pixel."""
    with open(path, 'rb') as picture:
        data = picture.read()
    width, height, depth, kind, _, _, interlace = struct.unpack('>IIBBBBB', data[16:29])
    assert depth == 8 and kind in (2, 6) and not interlace, path
    step = 3 if kind == 2 else 4
    packed, at = b'', 8
    while at < len(data):
        length, name = struct.unpack('>I4s', data[at:at + 8])
        if name == b'IDAT':
            packed += data[at + 8:at + 8 + length]
        at += 12 + length
    raw, stride = zlib.decompress(packed), width * step
    rows, above = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        row = bytearray(raw[start + 1:start + 1 + stride])
        unfilter(raw[start], row, above, step)
        rows.append(bytes(row))
        above = row
    return rows, step


def unfilter(kind, row, above, step):
    """PNG's five row filters, undone in place."""
    for i in range(len(row)) if kind else ():
        left = row[i - step] if i >= step else 0
        up_left = above[i - step] if i >= step else 0
        if kind == 1:
            row[i] = (row[i] + left) & 255
        elif kind == 2:
            row[i] = (row[i] + above[i]) & 255
        elif kind == 3:
            row[i] = (row[i] + (left + above[i]) // 2) & 255
        else:
            guess = left + above[i] - up_left
            nearest = min((abs(guess - left), 0, left), (abs(guess - above[i]), 1, above[i]),
                          (abs(guess - up_left), 2, up_left))[2]
            row[i] = (row[i] + nearest) & 255


def columns_of(rows, step, colour):
    """The pixel columns with a pixel of the colour."""
    found = set()
    for row in rows:
        at = row.find(colour)
        while at >= 0:
            if at % step == 0:
                found.add(at // step)
            at = row.find(colour, at + 1)
    return found


def differing_columns(path, other):
    (rows, step), (other_rows, _) = png_rows(path), png_rows(other)
    return {i // step for row, other_row in zip(rows, other_rows) for i in range(0, len(row), step)
            if row[i:i + step] != other_row[i:i + step]}


def png_size(path):
    with open(path, 'rb') as picture:
        head = picture.read(24)
    assert head[:8] == b'\x89PNG\r\n\x1a\n', path
    return struct.unpack('>II', head[16:24])


def svg_texts(path):
    return [''.join(text.itertext()) for text in ElementTree.parse(path).getroot().iter(SVG + 'text')]


def svg_traces(path):
    """The readings' lines (in pieces) as lists of (x, y) from the top left, legend samples left out."""
    root = ElementTree.parse(path).getroot()
    height = float(root.get('viewBox').split()[3])
    traces = []
    for line in root.iter(SVG + 'polyline'):
        points = [tuple(float(v) for v in point.split(',')) for point in line.get('points').split()]
        if line.get('stroke') == TRACE and len(points) > 2:
            traces.append([(x, height - y) for x, y in points])
    return traces


class Plot(StationTest):
    needs_x = False

    def plot(self, *args, stdin=None, env=None, limit=None):
        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        environment = dict(os.environ, TZ='UTC', **(env or {}))
        result = subprocess.run([os.path.abspath(PLOT)] + list(args), cwd=self.workdir, input=stdin, env=environment,
                                capture_output=True, text=True, timeout=60,
                                preexec_fn=limit_file_size if limit else None)
        return result.returncode, result.stderr

    def path(self, name):
        return os.path.join(self.workdir, name)

    def left_behind(self):
        return sorted(name for name in os.listdir(self.workdir) if not name.endswith('.log'))

    def test_a_day_as_png_and_svg(self):
        self.write('today.log', day_log('2026-12-22'))
        self.write('yesterday.log', day_log('2026-12-21'))
        status, err = self.plot('today.log', 'yesterday.log')
        self.assertEqual(status, 0, err)
        self.assertEqual(err, 'vantor-plot: skipped 1 line that is not a sample or separator line\n',
                         'the latest day, and only its log read')
        self.assertEqual(png_size(self.path('flux-2026-12-22.png')), (1200, 600))

        status, err = self.plot('--day', '2026-12-21', '--mean', '600', '--title', 'Club station', '--zone',
                                'Europe/Berlin', '-o', 'day.svg', '-', stdin=day_log('2026-12-21'))
        self.assertEqual(status, 0, err)
        texts = svg_texts(self.path('day.svg'))
        self.assertIn('Club station - 2026-12-21, 83401 readings', texts)
        self.assertIn('time of day (Europe/Berlin)', texts)
        self.assertIn('running mean over 600 s', texts, 'the mean has a legend')
        self.assertIn('F3 (marker reset)', texts)
        self.assertEqual([t for t in texts if re.fullmatch(r'\d\d:00', t)][::4], ['00:00', '12:00', '24:00'])
        self.assertEqual(self.left_behind(), ['day.svg', 'flux-2026-12-22.png'])

    def test_several_days_as_strips_each_with_its_own_readings(self):
        self.write('a.log', day_log('2026-12-20', gap=(0, 0), start=6 * 3600, end=12 * 3600, flux=50))
        self.write('b.log', day_log('2026-12-21', gap=(0, 0), start=12 * 3600, end=18 * 3600, flux=200))
        self.write('c.log', day_log('2026-12-23'))
        status, err = self.plot('--from', '2026-12-20', '--to', '2026-12-22', '-o', 'days.svg', 'a.log', 'b.log',
                                'c.log')
        self.assertEqual(status, 0, err)
        sizes = []
        for days in ('3', '10', '20'):
            self.assertEqual(self.plot('--days', days, '--day', '2026-12-22', '-o', 'days.png', 'c.log', 'a.log',
                                       'b.log')[0], 0)
            sizes.append(png_size(self.path('days.png')))
        self.assertEqual(sizes[0], (1200, 600), 'a few days share one day\'s picture')
        self.assertEqual({width for width, _ in sizes}, {1200})
        self.assertGreater(sizes[1][1], 600)
        self.assertEqual(sizes[2][1] - sizes[1][1], 10 * 128, 'more days, a strip each')
        texts = svg_texts(self.path('days.svg'))
        self.assertEqual([t for t in texts if t.startswith('2026-')],
                         ['2026-12-20   21600 readings', '2026-12-21   21600 readings', '2026-12-22   no readings'])
        self.assertIn('vantor solar flux - 2026-12-20 to 2026-12-22 (3 days), 43200 readings', texts)
        # Each day's constant flux is a flat line in its own strip, one below the other, at its own hours.
        heights = {}
        for trace in svg_traces(self.path('days.svg')):
            for x, y in trace:
                heights.setdefault(y, []).append(x)
        self.assertEqual(len(heights), 2, 'two flat lines')
        upper, lower = (heights[y] for y in sorted(heights))
        self.assertLess(max(upper), min(lower), 'the 20th\'s morning above the 21st\'s afternoon')

    def test_an_overlay_with_a_legend_per_day(self):
        for day in ('2026-12-20', '2026-12-21'):
            self.write(day + '.log', day_log(day))
        status, err = self.plot('--days', '2', '--overlay', '--mean', '300', '-o', 'overlay.svg', '2026-12-20.log',
                                '2026-12-21.log')
        self.assertEqual(status, 0, err)
        texts = svg_texts(self.path('overlay.svg'))
        self.assertIn('2026-12-20', texts)
        self.assertIn('2026-12-21', texts)
        self.assertIn('300 s mean, thick', texts)
        root = ElementTree.parse(self.path('overlay.svg')).getroot()
        colours = {line.get('stroke') for line in root.iter(SVG + 'polyline') if len(line.get('points').split()) > 100}
        self.assertEqual(len(colours), 4, 'a colour a day for its mean, and a pale one for its readings')

    def test_a_zoom_into_an_event(self):
        self.write('day.log', day_log('2026-12-21'))
        status, err = self.plot('--start', '10:00', '--end', '11:00', '-o', 'event.svg', 'day.log')
        self.assertEqual(status, 0, err)
        texts = svg_texts(self.path('event.svg'))
        self.assertIn('vantor solar flux - 2026-12-21 10:00-11:00, 3601 readings', texts)
        ticks = [t for t in texts if re.fullmatch(r'\d\d:\d\d', t)]
        self.assertEqual((ticks[0], ticks[-1]), ('10:00', '11:00'))
        xs = [x for trace in svg_traces(self.path('event.svg')) for x, _ in trace]
        self.assertGreater(max(xs) - min(xs), 900, 'the hour fills the axis')

    def test_errors_say_why_and_leave_no_picture(self):
        self.write('today.log', day_log('2026-12-22'))
        self.write('junk.log', 'nothing\nat all\n')
        os.mkfifo(self.path('fifo.log'))
        os.mkdir(self.path('locked'))
        os.chmod(self.path('locked'), 0o500)
        cases = [
            (['-o', 'plots/day.png', 'today.log'],
             'vantor-plot: cannot write plots/day.png (No such file or directory); make its directory first'),
            (['missing.log'], 'vantor-plot: cannot read missing.log (No such file or directory)'),
            (['fifo.log'], 'vantor-plot: cannot read fifo.log (a FIFO); give a log file, or -'),
            (['--day', '2026-12-20', 'today.log'], 'vantor-plot: no readings of 2026-12-20 in the logs given'),
            (['--from', '2026-12-23', '--to', '2026-12-25', 'today.log'],
             'vantor-plot: no readings from 2026-12-23 to 2026-12-25 in the logs given'),
            (['--start', '10:00', '--end', '11:00', '--day', '2026-12-22', '-'], 'no readings of 2026-12-22 in the '
             'part of the day asked for'),
            (['junk.log'], 'vantor-plot: no readings in the logs given'),
            (['--day', '22.12.2026', 'today.log'], 'vantor-plot: --day 22.12.2026 is not a date YYYY-MM-DD'),
            (['--day', '2026-02-30', 'today.log'], 'vantor-plot: --day 2026-02-30 is not a date YYYY-MM-DD'),
            (['--to', '2026-12-22', 'today.log'], 'vantor-plot: --to needs --from'),
            (['--from', '2026-12-22', '--to', '2026-12-21', 'today.log'], 'is before --from'),
            (['--days', '0', 'today.log'], 'vantor-plot: --days 0 is not a number of days'),
            (['--start', '25:00', 'today.log'], 'vantor-plot: --start 25:00 is not a time of day HH:MM'),
            (['--start', '::::0', 'today.log'], 'vantor-plot: --start ::::0 is not a time of day HH:MM'),
            (['--ymax', '0', 'today.log'], 'vantor-plot: the flux axis from 0 to 0 is empty; give --ymin below --ymax'),
            (['--start', '11:00', '--end', '10:00', 'today.log'], 'vantor-plot: --start must come before --end'),
            (['--mean', '0', 'today.log'], 'vantor-plot: --mean 0 is not a number of seconds from 1 to 86400'),
            (['--zone', 'Mars/Olympus', 'today.log'], 'vantor-plot: the time zone Mars/Olympus (--zone) is not known'),
            (['-o', 'day.jpg', 'today.log'], 'vantor-plot: -o day.jpg: the name must end in .png or .svg'),
            (['--colour', 'red', 'today.log'], 'vantor-plot: unknown option --colour (usage: vantor-plot'),
            (['--day'], 'vantor-plot: --day needs a value'),
            (['--overlay=yes', 'today.log'], 'vantor-plot: --overlay takes no value'),
            (['--ymin', 'low', 'today.log'], 'vantor-plot: --ymin low is not a flux from 0 to 65535'),
            (['--ymin', '200', '--ymax', '100', 'today.log'], 'vantor-plot: --ymin must be below --ymax'),
            (['--ymin', '255', '-'], 'vantor-plot: the flux axis from 255 to 255 is empty; give --ymin below --ymax'),
            ([], 'vantor-plot: no log given (usage: vantor-plot'),
        ]
        if os.geteuid() != 0:  # root may write anywhere
            cases.append((['-o', 'locked/day.png', 'today.log'],
                          'vantor-plot: cannot write locked/day.png (Permission denied)'))
        for args, message in cases:
            with self.subTest(args=args):
                status, err = self.plot(*args, stdin='2026-12-22 09:00:00:00 100\n')
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(self.left_behind(), ['locked'])

    def test_an_overlays_means_stand_out_of_its_readings_and_its_legend_is_whole(self):
        def swinging(date, middle):
            """A reading a second, 20 below and above the middle by turns."""
            return ''.join('%s 10:%02d:%02d:00 %03d\n' % (date, second // 60, second % 60, middle + (20 if second % 2 else -20))
                           for second in range(1200))
        self.write('a.log', swinging('2026-12-21', 100))
        self.write('b.log', swinging('2026-12-22', 190))
        status, err = self.plot('--days', '2', '--overlay', '--mean', '60', '--start', '10:00', '--end', '10:20',
                                '-o', 'overlay.png', 'a.log', 'b.log')
        self.assertEqual(status, 0, err)
        rows, step = png_rows(self.path('overlay.png'))
        pixel = lambda x, y: tuple(rows[y][x * step:x * step + 3])
        row = lambda flux: round(54 + (255 - flux) / 255 * (600 - 54 - 80))  # the overlay's flux axis
        middle = (PLOT_LEFT + PLOT_WIDTH - OVERLAY_RIGHT) // 2
        for name, level in (('the first day', 100), ('the second', 190)):
            mean, readings = pixel(middle, row(level)), pixel(middle, row(level - 15))
            self.assertNotEqual(mean, (255, 255, 255), name)
            self.assertLess(sum(mean) + 150, sum(readings), '%s: its mean darker than its readings beneath' % name)
        white = (255, 255, 255)
        edge = [pixel(x, y) for y in range(100, 500) for x in range(PLOT_WIDTH - 6, PLOT_WIDTH)]
        self.assertEqual(set(edge), {white}, 'the legend\'s text ends before the picture does')

    def test_the_flux_axis_fixed(self):
        morning, afternoon = day_log('2026-12-21', end=43200, flux=100), day_log('2026-12-21', start=43200, flux=150)
        self.write('day.log', morning + afternoon)

        def level_rows(*axis):
            """The rows of the morning's and the afternoon's flat readings, in the readings' blue as cairo smooths it."""
            status, err = self.plot(*axis, '-o', 'day.png', 'day.log')
            self.assertEqual(status, 0, err)
            rows, step = png_rows(self.path('day.png'))
            def blue(y, half):
                columns = range(PLOT_LEFT + half * 500, PLOT_LEFT + half * 500 + 400)
                return sum(1 for x in columns if rows[y][x * step + 2] > 150 and rows[y][x * step] < 120)
            return [max(range(len(rows)), key=lambda y: blue(y, half)) for half in (0, 1)]

        at_100, at_150 = level_rows()
        pixels_a_flux = (at_100 - at_150) / 50  # on the axis from 0 to 255
        bottom = at_100 + 100 * pixels_a_flux
        for axis, low, high in ((['--ymin', '90', '--ymax', '170'], 90, 170), (['--ymax=1000'], 0, 1000)):
            with self.subTest(axis=axis):
                scale = pixels_a_flux * 255 / (high - low)
                rows = level_rows(*axis)
                self.assertAlmostEqual(rows[0], bottom - (100 - low) * scale, delta=2)
                self.assertAlmostEqual(rows[1], bottom - (150 - low) * scale, delta=2)

    def test_in_solar_flux_units_where_the_station_file_calibrates(self):
        """sfu = 2 (adu - 50) from the calibration's day on: the readings where sfu puts them, each axis and
        height with its unit; --adu, and a day before the calibration, in the converter's units."""
        morning, afternoon = day_log('2026-12-21', end=43200, flux=100), day_log('2026-12-21', start=43200, flux=150)
        self.write('day.log', morning + afternoon)
        self.write('burst.log', burst_log('2026-12-21'))
        self.write('before.log', day_log('2026-12-19'))
        self.write('station.toml', '[[calibration]]\ndate = 2026-12-20\nsky = 50.0\nsun = 150.0\nflux_sfu = 200.0\n')

        def level_rows(*axis):
            status, err = self.plot('--station-file', 'station.toml', *axis, '-o', 'day.png', 'day.log')
            self.assertEqual(status, 0, err)
            rows, step = png_rows(self.path('day.png'))
            def blue(y, half):
                # Left of the legend; a line between two rows is drawn pale in both.
                columns = range(PLOT_LEFT + half * 500 + 20, PLOT_LEFT + half * 500 + 250)
                return sum(1 for x in columns if rows[y][x * step + 2] > rows[y][x * step] + 40)
            return [max(range(len(rows)), key=lambda y: blue(y, half)) for half in (0, 1)]

        at_100, at_150 = level_rows('--adu')
        pixels_an_adu = (at_100 - at_150) / 50
        bottom, height = at_100 + 100 * pixels_an_adu, 255 * pixels_an_adu
        # By default the axis is the converter's range in sfu (-100 to 410): the readings stand where they did.
        self.assertEqual(level_rows(), [at_100, at_150])
        morning_row, afternoon_row = level_rows('--ymin', '0', '--ymax', '400')
        self.assertAlmostEqual(morning_row, bottom - 100 * height / 400, delta=2)   # 100 adu: 100 sfu
        self.assertAlmostEqual(afternoon_row, bottom - 200 * height / 400, delta=2)  # 150 adu: 200 sfu

        found = subprocess.run([os.path.abspath(EVENTS), '--station-file', 'station.toml', '--format', 'json',
                                'burst.log'], cwd=self.workdir, capture_output=True, text=True, timeout=60,
                               env=dict(os.environ, TZ='UTC'))
        self.assertEqual(found.returncode, 0, found.stderr)
        sfu_above = round(json.loads(found.stdout)[0]['above'])
        cases = [  # options, log, the flux axis's label, the burst's label, what is said
            ([], 'burst.log', 'flux (sfu)', '  +%d sfu' % sfu_above, ''),
            (['--adu'], 'burst.log', 'flux (adu, 0-255)', None, ''),
            ([], 'before.log', 'flux (adu, 0-255)', None,
             'vantor-plot: 2026-12-19 has no calibration on or before it in station.toml; the plot is in adu'),
        ]
        for options, log, axis, burst, said in cases:
            with self.subTest(options=options, log=log):
                status, err = self.plot('--station-file', 'station.toml', '--events', *options, '-o', 'day.svg', log)
                self.assertEqual(status, 0, err)
                self.assertTrue(err.startswith(said), err)
                texts = svg_texts(self.path('day.svg'))
                self.assertIn(axis, texts)
                if burst:
                    self.assertIn(burst, texts)
                elif log == 'burst.log':
                    self.assertTrue([t for t in texts if re.fullmatch(r'  \+\d+ adu', t)], texts)

    def test_options_in_getopts_forms(self):
        self.write('a.log', day_log('2026-12-21'))
        self.write('b.log', day_log('2026-12-22'))
        forms = (['--day', '2026-12-21', '--mean', '60', '-o', 'spaced.png', 'a.log', 'b.log'],
                 ['--day=2026-12-21', '--mean=60', '-ojoined.png', 'a.log', 'b.log'],
                 ['a.log', '--day=2026-12-21', 'b.log', '--mean', '60', '-o', 'mixed.png'])
        for args in forms:
            status, err = self.plot(*args)
            self.assertEqual(status, 0, err)
        with open(self.path('spaced.png'), 'rb') as spaced:
            picture = spaced.read()
        for name in ('joined.png', 'mixed.png'):
            with open(self.path(name), 'rb') as other:
                self.assertEqual(other.read(), picture, name)

    def test_a_full_disk_leaves_the_old_picture(self):
        self.write('day.log', day_log('2026-12-22'))
        self.write('day.png', 'yesterday\'s picture')
        status, err = self.plot('-o', 'day.png', 'day.log', limit=8192)
        self.assertEqual(status, 1)
        self.assertIn('vantor-plot: cannot write day.png (File too large); free some space', err)
        with open(self.path('day.png')) as old:
            self.assertEqual(old.read(), 'yesterday\'s picture')
        self.assertEqual(self.left_behind(), ['day.png'])

    def test_a_link_at_the_old_temporary_name_is_not_written_through(self):
        self.write('day.log', day_log('2026-12-22'))
        self.write('theirs', 'untouched')
        os.symlink(self.path('theirs'), self.path('day.png.part'))
        self.assertEqual(self.plot('-o', 'day.png', 'day.log')[0], 0)
        with open(self.path('theirs')) as theirs:
            self.assertEqual(theirs.read(), 'untouched')

    def test_a_separator_at_the_end_of_one_of_several_logs(self):
        self.write('morning.log', '2026-12-22 09:00:00:00 100\n2026-12-22 09:00:01:00 100\n-----------\n')
        self.write('evening.log', '2026-12-22 18:00:00:00 100\n2026-12-22 18:00:01:00 100\n')
        self.assertEqual(self.plot('-o', 'day.svg', 'morning.log', 'evening.log')[0], 0)
        self.assertIn('F3 (marker reset)', svg_texts(self.path('day.svg')))

    def events_of(self, log):
        """The begin and end of each burst vantor-events finds, in seconds of the day."""
        result = subprocess.run([os.path.abspath(EVENTS), log], cwd=self.workdir, env=dict(os.environ, TZ='UTC'),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        def seconds(text):
            clock = datetime.datetime.fromisoformat(text)
            return clock.hour * 3600 + clock.minute * 60 + clock.second + clock.microsecond / 1e6
        return [(seconds(row['begin']), seconds(row['end'])) for row in csv.DictReader(io.StringIO(result.stdout))]

    def test_events_shade_each_burst_and_nothing_else(self):
        self.write('quiet.log', burst_log('2026-12-20', burst=86400))
        self.write('burst.log', burst_log('2026-12-21'))
        [(begin, end)] = self.events_of('burst.log')
        self.assertTrue(10 * 3600 + 295 <= begin <= 10 * 3600 + 305 and end > begin + 120, (begin, end))
        zoom = ['--start', '10:00', '--end', '10:20']
        cases = [  # what is plotted, its right margin, the part of the day on its axis, the first row shaded
            ('a day', zoom, PLOT_RIGHT, (36000, 37200), 0),
            ('a zoom that cuts the event', ['--start', '10:06', '--end', '10:20'], PLOT_RIGHT, (36360, 37200), 0),
            ('strips', ['--days', '2'] + zoom, PLOT_RIGHT, (36000, 37200), 300),  # the lower strip, the burst's day
            ('an overlay', ['--days', '2', '--overlay'] + zoom, OVERLAY_RIGHT, (36000, 37200), 0),
        ]
        for name, args, right, (start, stop), first_row in cases:
            with self.subTest(name):
                for picture, events in (('with.png', ['--events']), ('without.png', [])):
                    status, err = self.plot(*args, *events, '-o', picture, 'quiet.log', 'burst.log')
                    self.assertEqual(status, 0, err)
                def column(second):
                    second = min(max(second, start), stop)
                    return PLOT_LEFT + (second - start) / (stop - start) * (PLOT_WIDTH - PLOT_LEFT - right)
                rows, step = png_rows(self.path('with.png'))
                shaded = columns_of(rows, step, BURST_SHADE)
                self.assertTrue(shaded, 'the burst is shaded')
                self.assertFalse(columns_of(rows[:first_row], step, BURST_SHADE), 'only in the burst\'s own day')
                self.assertAlmostEqual(min(shaded), column(begin), delta=2)
                self.assertAlmostEqual(max(shaded), column(end), delta=2)
                changed = differing_columns(self.path('with.png'), self.path('without.png'))
                self.assertGreaterEqual(min(changed), column(begin) - 2, 'nothing changes before the burst')
                self.assertLessEqual(max(changed), column(end) + 2, 'nor after it')
                self.assertFalse(columns_of(*png_rows(self.path('without.png')), BURST_SHADE))

    def test_events_leave_days_without_bursts_as_they_were(self):
        """The days around those plotted are read to find events in, and must not be plotted."""
        days = ('2026-12-20', '2026-12-21', '2026-12-22')
        for day in days:
            self.write(day + '.log', day_log(day))
        for args in ([], ['--day', '2026-12-21', '--start', '08:00', '--end', '09:00'],
                     ['--from', '2026-12-21', '--mean', '60'], ['--days', '2', '--day', '2026-12-21', '--overlay']):
            with self.subTest(args=args):
                for picture, events in (('with.png', ['--events']), ('without.png', [])):
                    status, err = self.plot(*args, *events, '-o', picture, *(day + '.log' for day in days))
                    self.assertEqual(status, 0, err)
                with open(self.path('with.png'), 'rb') as shaded, open(self.path('without.png'), 'rb') as plain:
                    self.assertEqual(shaded.read(), plain.read())

    def test_the_night_shaded_and_the_transit_marked_where_the_site_is_known(self):
        def column(second):
            return PLOT_LEFT + second / 86400 * (PLOT_WIDTH - PLOT_LEFT - PLOT_RIGHT)

        for site, (latitude, longitude), day in [('equator', (0, 0), datetime.date(2026, 3, 20)),
                                                 ('polar night', (-80, 20), datetime.date(2026, 6, 21))]:
            with self.subTest(site):
                self.write('day.log', day_log(day.isoformat(), gap=(0, 0)))
                midnight = datetime.datetime.combine(day, datetime.time(), datetime.timezone.utc).timestamp()
                self.write('station.toml', 'latitude = %r\nlongitude = %r\n' % (latitude, longitude))
                status, err = self.plot('--station-file', 'station.toml', '-o', 'day.png', 'day.log')
                self.assertEqual(status, 0, err)
                asked = subprocess.run([SUN_PROBE], input='day %r %r 0 %r %r\n' % (latitude, longitude, midnight,
                                                                                   midnight + 86400),
                                       capture_output=True, text=True, timeout=60, check=True).stdout.split()
                rows, step = png_rows(self.path('day.png'))
                night = columns_of(rows, step, NIGHT_SHADE)
                # The dashes are smoothed: near the mark's colour, in the upper half, left of its label.
                transit = {i // step for row in rows[:300] for i in range(0, len(row), step)
                           if sum(abs(a - b) for a, b in zip(row[i:i + 3], TRANSIT)) < 90}
                self.assertAlmostEqual(min(transit), column(float(asked[1]) - midnight), delta=2)
                if asked[3] == 'down':
                    self.assertGreater(len(night), 0.95 * (PLOT_WIDTH - PLOT_LEFT - PLOT_RIGHT))
                    continue
                rise, set_ = column(float(asked[0]) - midnight), column(float(asked[2]) - midnight)
                self.assertAlmostEqual(max(c for c in night if c < column(43200)), rise, delta=2)
                self.assertAlmostEqual(min(c for c in night if c > column(43200)), set_, delta=2)
                self.assertFalse([c for c in night if rise + 2 < c < set_ - 2], 'the day not shaded')

    def test_the_pixels_are_those_of_the_plotting_librarys_own_png(self):
        self.write('day.log', day_log('2026-12-21'))
        self.write('quiet.log', burst_log('2026-12-20', burst=86400))
        self.write('burst.log', burst_log('2026-12-21'))
        cases = [('day_with_mean.png', ['--mean', '60', 'day.log']),
                 ('overlay_with_events.png', ['--days', '2', '--overlay', '--events', '--mean', '30', '--start', '10:00',
                                              '--end', '10:20', 'quiet.log', 'burst.log'])]
        for reference, args in cases:
            with self.subTest(reference):
                self.assertEqual(self.plot('-o', 'drawn.png', *args)[0], 0)
                (drawn, step), (expected, expected_step) = png_rows(self.path('drawn.png')), png_rows(
                    os.path.join(PICTURES, reference))
                self.assertEqual(len(drawn), len(expected))
                for y, (row, expected_row) in enumerate(zip(drawn, expected)):
                    self.assertEqual(row[0::step] + row[1::step] + row[2::step],
                                     expected_row[0::expected_step] + expected_row[1::expected_step] +
                                     expected_row[2::expected_step], 'row %d' % y)

    def test_help_and_version(self):
        for option, expected in (('--help', 'usage: vantor-plot'), ('--version', 'vantor-plot ')):
            with self.subTest(option=option):
                result = subprocess.run([os.path.abspath(PLOT), option], capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith(expected), result.stdout)
        self.assertIn('PLplot 5', result.stdout)

    def test_the_cron_line_and_the_timer_in_their_own_environments(self):
        """As the README and the unit write them, with this build's program for the installed one."""
        with open(README) as readme:
            cron = re.search(r'`(10 0 \* \* \* .*?)`', readme.read(), re.S).group(1)
        with open(PLOT_SERVICE) as unit:
            service = re.search(r'^ExecStart=(.*)$', unit.read(), re.M).group(1)
        home = self.workdir
        os.mkdir(os.path.join(home, 'vantor'))
        yesterday = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=1)).strftime('%Y-%m-%d')
        self.write('vantor/flux-%s.log' % yesterday, day_log(yesterday))
        program = os.path.abspath(PLOT)
        commands = {
            # cron gives % as \%, and runs sh with PATH=/usr/bin:/bin and HOME.
            'cron': (cron.split(' ', 5)[5].replace('\\%', '%'), {}),
            # systemd gives %h as the home and %% as %; the unit sets TZ and the directory.
            'timer': (service.replace('%h', home).replace('%%', '%'), {'TZ': 'UTC'}),
        }
        for name, (command, extra) in commands.items():
            with self.subTest(name=name):
                command = command.replace('/usr/local/bin/vantor-plot', program)
                cwd = os.path.join(home, 'vantor') if name == 'timer' else home
                result = subprocess.run(['env', '-i', 'PATH=/usr/bin:/bin', 'HOME=' + home, 'SHELL=/bin/sh'] +
                                        ['%s=%s' % item for item in extra.items()] + ['sh', '-c', command],
                                        cwd=cwd, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                picture = os.path.join(home, 'vantor', 'plots', 'flux-%s.png' % yesterday)
                self.assertEqual(png_size(picture), (1200, 600))
                os.remove(picture)
                os.rmdir(os.path.dirname(picture))


if __name__ == '__main__':
    unittest.main()
