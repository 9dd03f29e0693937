"""Every tool's -o as its page says: a device or a pipe is written into, in the format given or the tool's own."""
import os
import subprocess
import threading
import unittest

from station import StationTest

BUILD = os.path.join(os.path.dirname(__file__), '../../build')
TOOLS = {name: os.environ.get('VANTOR_' + name.upper(), os.path.join(BUILD, 'vantor-' + name))
         for name in ('plot', 'export', 'events')}


def burst_day(date):
    """A morning at 1 s: a quiet level, then a burst well above it, for the finder to find."""
    lines = []
    for second in range(10 * 3600, 10 * 3600 + 1800):
        since = second - 10 * 3600 - 600
        flux = 100 + (second % 3) + (0 if since < 0 else 80 if since < 60 else max(0, 80 - (since - 60) // 2))
        lines.append('%s %02d:%02d:%02d:00 %03d' % (date, second // 3600, second // 60 % 60, second % 60, flux))
    return '\n'.join(lines) + '\n'


class Outputs(StationTest):
    needs_x = False

    def run_tool(self, tool, *args):
        result = subprocess.run([os.path.abspath(TOOLS[tool])] + list(args), cwd=self.workdir, capture_output=True,
                                timeout=60, env=dict(os.environ, TZ='UTC'))
        return result.returncode, result.stderr.decode()

    def through_fifo(self, tool, *args):
        """What the tool writes into a FIFO given as -o, read by another as it comes."""
        fifo = os.path.join(self.workdir, 'pipe')
        os.mkfifo(fifo)
        received = []

        def read_all():
            with open(fifo, 'rb') as pipe:
                received.append(pipe.read())
        reader = threading.Thread(target=read_all, daemon=True)
        reader.start()
        status, err = self.run_tool(tool, *args, '-o', fifo)
        reader.join(60)
        self.assertFalse(reader.is_alive(), 'the FIFO was closed')
        self.assertEqual(os.listdir(self.workdir).count('pipe'), 1, 'the FIFO stays a FIFO')
        return status, err, received[0]

    def test_a_device_and_a_pipe_are_written_into(self):
        self.write('day.log', burst_day('2026-12-21'))
        cases = [  # tool, options, the bytes the output begins with
            ('plot', [], b'\x89PNG\r\n\x1a\n'),
            ('plot', ['--format', 'svg'], b'<?xml'),
            ('export', [], b'time,flux,event\n2026-12-21T10:00:00.00+00:00,'),
            ('export', ['--format', 'fits'], b'SIMPLE  =                    T'),
            ('events', [], b'begin,peak_time,end,'),
            ('events', ['--format', 'json'], b'[\n'),
        ]
        for tool, options, head in cases:
            with self.subTest(tool=tool, options=options):
                status, err = self.run_tool(tool, *options, '-o', '/dev/null', 'day.log')
                self.assertEqual((status, err), (0, ''))
                status, err, written = self.through_fifo(tool, *options, 'day.log')
                self.assertEqual((status, err), (0, ''))
                self.assertTrue(written.startswith(head), written[:80])
                self.assertEqual(sorted(os.listdir(self.workdir)), ['day.log', 'pipe'], 'nothing left beside it')
                os.unlink(os.path.join(self.workdir, 'pipe'))

    def test_a_format_that_the_name_does_not_say(self):
        self.write('day.log', burst_day('2026-12-21'))
        cases = [  # tool, arguments, the refusal
            ('plot', ['-o', 'day.pdf'], '-o day.pdf: the name must end in .png or .svg, or give --format png|svg'),
            ('plot', ['--format', 'svg', '-o', 'day.png'], '-o day.png ends in .png but --format is svg; give one of them'),
            ('plot', ['--format', 'pdf'], '--format pdf is not a format; give png or svg'),
            ('export', ['-o', 'day.xls'], '-o day.xls: the name must end in .csv or .fits, or give --format csv|fits'),
            ('export', ['--format', 'csv', '-o', 'day.fits'], '-o day.fits ends in .fits but --format is csv; give one of them'),
        ]
        for tool, args, refusal in cases:
            with self.subTest(args=args):
                status, err = self.run_tool(tool, *args, 'day.log')
                self.assertEqual((status, err), (1, 'vantor-%s: %s\n' % (tool, refusal)))
                self.assertEqual(os.listdir(self.workdir), ['day.log'])
        status, err = self.run_tool('plot', '--format', 'svg', 'day.log')
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(os.listdir(self.workdir)), ['day.log', 'flux-2026-12-21.svg'], 'the default name says it')


if __name__ == '__main__':
    unittest.main()
