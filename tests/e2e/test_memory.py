"""A month of readings exported and plotted within the memory of a small computer: the tools take
the days one at a time, so that a month costs about what a day does; and a log read a piece at a
time, so that a file costs what is read of it."""
import os
import subprocess
import sys
import unittest

from station import StationTest

EXPORT = os.environ.get('VANTOR_EXPORT', os.path.join(os.path.dirname(__file__), '../../build/vantor-export'))
PLOT = os.environ.get('VANTOR_PLOT', os.path.join(os.path.dirname(__file__), '../../build/vantor-plot'))

DAYS = 30
INTERVAL = 0.2  # seconds: 432,000 readings a day, 13 million in the month
# The address space each tool may take: the exports need some 55 MiB of it and the plot 105 MiB,
# most of it their libraries'; the month kept whole needed 250 MiB for the plot and 600 MiB for
# either export.
LIMIT = 180 << 20


def month_of_logs(directory):
    """A log a day for November 2026, a reading every INTERVAL seconds and an F3 mark at noon."""
    lines = []
    steps = round(86400 / INTERVAL)
    for step in range(steps):
        hundredths = round(step * INTERVAL * 100)
        seconds = hundredths // 100
        if seconds == 43200 and hundredths % 100 == 0:
            lines.append('-----------\n')
        lines.append('2026-11-DD %02d:%02d:%02d:%02d %03d\n' % (seconds // 3600, seconds // 60 % 60, seconds % 60,
                                                              hundredths % 100, 60 + step % 150))
    day = ''.join(lines).encode()
    names = []
    for number in range(1, DAYS + 1):
        names.append(os.path.join(directory, 'flux-2026-11-%02d.log' % number))
        with open(names[-1], 'wb') as log:
            log.write(day.replace(b'2026-11-DD', b'2026-11-%02d' % number))
    return names, steps


# Runs the command given and prints its largest resident size in bytes. In a process of its own: a
# child's count begins with the size of the process that started it.
LARGEST_RESIDENT = """
import os, sys
child = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ)
_, status, usage = os.wait4(child, 0)
print(os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024)
"""


class Memory(StationTest):
    needs_x = False

    def limited(self, program, *args):
        """The program run within LIMIT of address space: its exit status and its messages."""
        result = subprocess.run(['prlimit', '--as=%d' % LIMIT, os.path.abspath(program)] + list(args),
                                cwd=self.workdir, capture_output=True, text=True, timeout=240,
                                env=dict(os.environ, TZ='UTC'))
        return result.returncode, result.stderr

    def test_a_months_export_and_plot_within_the_limit(self):
        logs, readings_a_day = month_of_logs(self.workdir)
        readings = DAYS * readings_a_day
        cases = [
            (EXPORT, ['-o', 'month.csv'], 'month.csv'),
            (EXPORT, ['-o', 'month.fits'], 'month.fits'),
            (PLOT, ['--days', str(DAYS), '--mean', '600', '-o', 'month.png'], 'month.png'),
        ]
        for program, args, output in cases:
            with self.subTest(output=output):
                status, err = self.limited(program, *args, *logs)
                self.assertEqual((status, err), (0, ''))
                path = os.path.join(self.workdir, output)
                if output.endswith('.csv'):
                    with open(path) as csv:
                        self.assertEqual(csv.readline(), 'time,flux,event\n')
                        self.assertEqual(sum(1 for _ in csv), readings)
                elif output.endswith('.fits'):
                    with open(path, 'rb') as fits:
                        head = fits.read(2880 * 4)
                    self.assertIn(b'NAXIS2  = %20d' % readings, head)
                    self.assertGreaterEqual(os.path.getsize(path), readings * 10)
                else:
                    with open(path, 'rb') as png:
                        self.assertEqual(png.read(8), b'\x89PNG\r\n\x1a\n')
                os.remove(path)

    def test_a_sparse_log_costs_what_is_read_of_it(self):
        """1 GB that is a hole but for its last line: the plot reads it a megabyte at a time and keeps
        nothing of the hole."""
        with open(os.path.join(self.workdir, 'sparse.log'), 'wb') as log:
            log.truncate(1 << 30)
            log.seek(0, os.SEEK_END)
            log.write(b'\n2026-12-22 11:00:00:00 100\n')
        result = subprocess.run([sys.executable, '-c', LARGEST_RESIDENT, os.path.abspath(PLOT), '-o', 'sparse.png',
                                 'sparse.log'], cwd=self.workdir, capture_output=True, text=True, timeout=120,
                                env=dict(os.environ, TZ='UTC'))
        status, largest = (int(field) for field in result.stdout.split())
        self.assertEqual(status, 0, result.stderr)
        self.assertLess(largest, 100 << 20)


if __name__ == '__main__':
    unittest.main()
