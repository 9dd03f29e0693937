"""A station that runs day after day: a log file per day across midnight, logging from the start,
a picture for the web that a copier can read at any moment."""
import os
import shutil
import struct
import time
import unittest
import zlib

from station import StationTest, wait_for
from test_flux_log import parse


def png_is_whole(data):
    """A PNG with its signature, every chunk's CRC right and IEND last; returns (width, height)."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        return None
    at, size = 8, None
    while at + 12 <= len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = data[at + 8 + length:at + 12 + length]
        if len(crc) < 4 or struct.unpack('>I', crc)[0] != zlib.crc32(kind + body) & 0xffffffff:
            return None
        if kind == b'IHDR':
            size = struct.unpack('>II', body[:8])
        if kind == b'IEND':
            return size if at + 12 + length == len(data) else None
        at += 12 + length
    return None


class Daily(StationTest):
    def counting_source(self):
        return 'file:' + self.write('counts', bytes(range(256)))

    def samples(self, name):
        with open(os.path.join(self.workdir, name)) as log:
            samples = [parse(line.rstrip('\n')) for line in log]
        self.assertNotIn(None, samples, name)
        return samples

    def whole_lines(self, name):
        """How many whole lines the file holds while the station may be writing it."""
        try:
            with open(os.path.join(self.workdir, name)) as log:
                return log.read().count('\n')
        except FileNotFoundError:
            return 0

    def test_log_per_day_across_midnight(self):
        if not shutil.which('faketime'):
            self.skipTest('faketime is not installed')
        station = self.start('640x480', 'flux-%Y-%m-%d.log', 'nowarning', source=self.counting_source(), env={
            'VANTOR_LOG': 'on', 'LD_PRELOAD': '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1',
            'FAKETIME': '@2026-12-31 23:59:55', 'FAKETIME_DONT_FAKE_MONOTONIC': '1'})
        # Five seconds before midnight: a slow start-up still logs three lines of the old year.
        wait_for(lambda: self.whole_lines('flux-2027-01-01.log') >= 3, what='three lines of the new year')
        self.assertEqual(station.quit_with('Escape')[0], 0)
        old = self.samples('flux-2026-12-31.log')
        new = self.samples('flux-2027-01-01.log')
        self.assertGreaterEqual(len(old), 3)
        self.assertGreaterEqual(len(new), 3)
        self.assertTrue(all(stamp < 1798761600 for stamp, _ in old), 'a line of the new year in the old file')
        self.assertTrue(all(stamp >= 1798761600 for stamp, _ in new), 'a line of the old year in the new file')
        counts = [flux for _, flux in old + new]
        for before, after in zip(counts, counts[1:]):
            self.assertEqual(after, (before + 1) % 256, 'a line lost or doubled at midnight')

    def test_vantor_log_on_logs_without_f1_and_f1_stops_it(self):
        station = self.start('640x480', 'flux.log', 'nowarning', source=self.counting_source(),
                             env={'VANTOR_LOG': 'on'})
        wait_for(lambda: self.whole_lines('flux.log') >= 3, what='three lines logged from the start')
        station.wait_ready()
        log = os.path.realpath(station.path('flux.log'))
        self.assertIn(log, station.open_files())
        station.key('F1')
        # The log's writer closes the file after the lines queued before F1: none can come after.
        wait_for(lambda: log not in station.open_files(), what='F1 to close the log')
        stopped = len(self.samples('flux.log'))
        station.new_samples(3)  # ticks that log nothing once F1 stopped the log
        self.assertEqual(station.quit_with('Escape')[0], 0)
        self.assertGreaterEqual(stopped, 3, 'nothing was logged from the start')
        self.assertEqual(len(self.samples('flux.log')), stopped, 'F1 did not stop the log')

    def test_snapshot_is_a_whole_png_of_the_screen_whenever_it_is_read(self):
        station = self.start('800x600', 'flux.log', 'nowarning', env={'VANTOR_SNAPSHOT': '1:web/sun.png'})
        os.mkdir(os.path.join(self.workdir, 'web'))
        target = os.path.join(self.workdir, 'web', 'sun.png')
        reads = broken = 0
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                with open(target, 'rb') as picture:
                    data = picture.read()
            except FileNotFoundError:
                continue
            reads += 1
            if png_is_whole(data) != (800, 600):
                broken += 1
        self.assertEqual(station.quit_with('Escape')[0], 0)
        self.assertGreater(reads, 100)
        self.assertEqual(broken, 0, 'a reader saw a broken picture')
        self.assertEqual(os.listdir(os.path.join(self.workdir, 'web')), ['sun.png'])


class Refusals(StationTest):
    needs_x = False

    def test_settings_that_do_not_parse_are_refused_at_start_up(self):
        for name, value in (('VANTOR_LOG', 'yes'), ('VANTOR_SNAPSHOT', '0'), ('VANTOR_SNAPSHOT', 'often')):
            with self.subTest(setting=name, value=value):
                station = self.start('640x480', 'flux.log', 'nowarning', env={name: value}, display=False)
                status, out, err = station.finish()
                self.assertEqual((status, out), (1, ''))
                self.assertTrue(err.startswith('vantor: %s=%s is not understood (use ' % (name, value)), err)
                self.assertEqual(err.count('\n'), 1)


if __name__ == '__main__':
    unittest.main()
