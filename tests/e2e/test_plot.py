"""vantor-plot as an observer runs it on a day's logs."""
import os
import struct
import subprocess
import unittest

from station import StationTest

PLOT = os.environ.get('VANTOR_PLOT', os.path.join(os.path.dirname(__file__), '../../build/vantor-plot'))


def day_log(date, gap=(30000, 33000)):
    """A day at 1 s with a gap, a separator and a junk line."""
    lines = ['a note the observer typed']
    for second in range(0, 86400):
        if gap[0] < second < gap[1]:
            continue
        if second == 40000:
            lines.append('-----------')
        lines.append('%s %02d:%02d:%02d:00 %03d' % (date, second // 3600, second // 60 % 60, second % 60,
                                                    100 + second % 7))
    return '\n'.join(lines) + '\n'


class Plot(StationTest):
    needs_x = False

    def plot(self, *args, stdin=None):
        result = subprocess.run([os.path.abspath(PLOT)] + list(args), cwd=self.workdir, input=stdin,
                                capture_output=True, text=True, timeout=60)
        return result.returncode, result.stderr

    def test_a_day_as_png_and_svg(self):
        self.write('today.log', day_log('2026-12-22'))
        self.write('yesterday.log', day_log('2026-12-21'))
        status, err = self.plot('yesterday.log', 'today.log')
        self.assertEqual(status, 0, err)
        self.assertEqual(err, 'vantor-plot: skipped 2 lines that are not sample or separator lines\n')
        with open(os.path.join(self.workdir, 'flux-2026-12-22.png'), 'rb') as picture:
            head = picture.read(24)
        self.assertEqual(head[:8], b'\x89PNG\r\n\x1a\n', 'the day of the last sample line, as a PNG')
        self.assertEqual(struct.unpack('>II', head[16:24]), (1200, 600))

        status, err = self.plot('--day', '2026-12-21', '--mean', '600', '--title', 'Club station', '-o',
                                'day.svg', '-', stdin=day_log('2026-12-21'))
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.workdir, 'day.svg')) as svg:
            text = svg.read()
        self.assertIn('<svg', text)
        self.assertFalse([name for name in os.listdir(self.workdir) if name.endswith('.part')])

    def test_errors_say_why_and_leave_no_picture(self):
        self.write('today.log', day_log('2026-12-22'))
        self.write('junk.log', 'nothing\nat all\n')
        cases = [
            (['missing.log'], 'vantor-plot: cannot read missing.log: No such file or directory'),
            (['--day', '2026-12-20', 'today.log'], 'vantor-plot: no readings of 2026-12-20 in the logs given'),
            (['junk.log'], 'vantor-plot: no readings in the logs given'),
            (['--day', '22.12.2026', 'today.log'], 'vantor-plot: --day 22.12.2026 is not a date YYYY-MM-DD'),
            (['--mean', '0', 'today.log'], 'vantor-plot: --mean 0 is not a number of seconds from 1 to 86400'),
            (['-o', 'day.jpg', 'today.log'], 'vantor-plot: -o day.jpg: the picture\'s name must end in .png or .svg'),
            (['--colour', 'red', 'today.log'], 'vantor-plot: unknown option --colour (usage: vantor-plot'),
            (['--day'], 'vantor-plot: --day needs a value'),
            ([], 'vantor-plot: no log given (usage: vantor-plot'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, err = self.plot(*args)
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                self.assertFalse([n for n in os.listdir(self.workdir) if n.endswith(('.png', '.svg', '.jpg'))])


if __name__ == '__main__':
    unittest.main()
