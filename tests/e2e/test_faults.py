"""Faults an unattended station meets: a full disk, a stop signal, the display going away, a log
that would block, a planted link. Each ends or recovers cleanly, and the log holds whole lines."""
import http.client
import json
import os
import re
import signal
import time
import unittest

from bmp import Picture
from station import PATIENCE, Station, StationTest, poll, wait_for

LINE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d\d \d{3}$')
RED = (252, 0, 0)


def log_field(picture):
    """The red pixels of the log-state field (row 4, three characters at column 13)."""
    return frozenset((x, y) for y in range(32, 40) for x in range(104, 128)
                     if all(abs(a - b) <= 8 for a, b in zip(picture.rgb(x, y), RED)))


class Faults(StationTest):
    def fast_logging_station(self, log='flux.log', source='sim'):
        station = self.start('640x480', log, 'nowarning', source=source)
        station.wait_ready()
        station.key('F4', 'F4', 'F1')  # keys act in the order typed: the log starts at 100 ms
        return station

    def assert_whole_lines(self, text, at_least):
        self.assertTrue(text.endswith('\n'), 'the log ends in a fragment')
        lines = text.split('\n')[:-1]
        for line in lines:
            self.assertRegex(line, LINE)
        self.assertGreaterEqual(len(lines), at_least)
        return lines

    def read(self, name):
        with open(os.path.join(self.workdir, name), newline='') as log:
            return log.read()

    def whole_lines(self, name, after=0):
        """How many whole lines the file holds past its first after characters, while it is written."""
        try:
            return self.read(name)[after:].count('\n')
        except FileNotFoundError:
            return 0

    def test_full_disk_keeps_whole_lines_shows_err_and_recovers(self):
        disk = self.small_disk()
        earlier = 'x' * 4085 + '\n'  # the next line crosses into a page the full disk cannot give
        with open(os.path.join(disk, 'flux.log'), 'w') as log:
            log.write(earlier)
        self.fill_disk(disk)
        filler = os.path.join(disk, 'filler')
        station = self.start('640x480', os.path.join(disk, 'flux.log'), 'nowarning')
        off = log_field(Picture(station.hard_copy()))
        station.key('F4', 'F4', 'F1')
        station.wait_for_said('vantor: cannot write %s/flux.log (No space left on device); ' % disk)
        fields = []

        def shows_err():
            fields.append(log_field(Picture(station.hard_copy())))
            return [x for x, _ in fields[-1] if x >= 120]
        poll(shows_err, PATIENCE)  # the writer says it first; a pass after shows it
        failing = fields[-1]
        station.new_samples(5)  # ticks whose readings the full disk cannot take
        os.remove(filler)
        station.wait_for_said(' works again; ')
        wait_for(lambda: self.whole_lines('disk/flux.log', len(earlier)) >= 10, what='ten lines after the recovery')
        status, _, stderr = station.quit_with('Escape')
        self.assertEqual(status, 0, stderr)

        self.assertNotEqual(failing, off)
        self.assertTrue([x for x, _ in failing if x >= 120], 'the field shows ERR, not ON')
        text = self.read('disk/flux.log')
        self.assertTrue(text.startswith(earlier))
        self.assert_whole_lines(text[len(earlier):], at_least=10)
        self.assertIn('vantor: cannot write %s/flux.log (No space left on device); ' % disk, stderr)
        unwritten = re.search(r'vantor: writing \S+ works again; (\d+) readings could not be written', stderr)
        self.assertTrue(unwritten, stderr)
        self.assertGreaterEqual(int(unwritten.group(1)), 5)

    def test_stop_signals_end_as_escape_does(self):
        for name in ('SIGTERM', 'SIGINT', 'SIGHUP', 'SIGQUIT'):
            with self.subTest(signal=name):
                if os.path.exists(self.workdir + '/flux.log'):
                    os.remove(self.workdir + '/flux.log')
                station = self.fast_logging_station()
                wait_for(lambda: self.whole_lines('flux.log') >= 5, what='five lines')
                station.process.send_signal(getattr(signal, name))
                status, out, err = station.finish(timeout=15)
                self.assertEqual((status, out, err), (0, '', ''))
                self.assert_whole_lines(self.read('flux.log'), at_least=5)
                self.assertFalse([f for f in os.listdir(self.workdir) if f.startswith('core')], 'a core file')

    def test_lost_display_ends_the_station_with_status_1(self):
        station = self.fast_logging_station()
        wait_for(lambda: self.whole_lines('flux.log') >= 5, what='five lines')
        self.x.process.kill()
        killed = time.monotonic()
        status, _, err = station.finish(timeout=15)
        self.assertLess(time.monotonic() - killed, 5, 'the station took too long to end')
        self.assertEqual(status, 1)
        self.assertRegex(err, r'vantor: lost the display :\d+ \(.+\); ending\n')
        self.assert_whole_lines(self.read('flux.log'), at_least=5)

    def test_log_that_would_block_leaves_logging_off_and_keys_working(self):
        os.mkfifo(os.path.join(self.workdir, 'flux.log'))
        station = self.start('640x480', 'flux.log', 'nowarning')
        station.wait_ready()
        station.key('F1')
        station.wait_ready()  # still answering keys, the ones after F1 included
        status, _, err = station.quit_with('Escape', timeout=10)
        self.assertEqual(status, 0, err)

    def test_hard_copy_replaces_a_planted_link_instead_of_writing_through_it(self):
        precious = self.write('precious', 'the observer\'s notes\n')
        os.symlink(precious, os.path.join(self.workdir, 'vantor.bmp'))
        station = self.start('640x480', 'flux.log', 'nowarning')

        def replaced():
            station.key('F2')
            return not os.path.islink(self.workdir + '/vantor.bmp')
        poll(replaced, PATIENCE, interval=0.3)
        self.assertEqual(station.quit_with('Escape')[0], 0)
        self.assertEqual(self.read('precious'), 'the observer\'s notes\n')
        self.assertFalse(os.path.islink(self.workdir + '/vantor.bmp'))
        self.assertEqual(Picture(self.workdir + '/vantor.bmp').width, 640)


def status_of(port):
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=PATIENCE)
    try:
        connection.request('GET', '/status.json')
        return json.loads(connection.getresponse().read())
    finally:
        connection.close()


class HardCopyOnAFullDisk(StationTest):
    needs_x = False

    def test_a_hard_copy_that_cannot_be_written_is_said_and_in_the_status_until_one_is(self):
        disk = self.small_disk('1m')  # room for a hard copy of 300 kB once the filler goes
        self.fill_disk(disk)
        station = Station(disk, None, ['640x480', os.path.join(self.workdir, 'flux.log'), 'nowarning'],
                          env={'VANTOR_SCREEN': 'none', 'VANTOR_HTTP': '127.0.0.1:0'})
        self.addCleanup(station.stop)
        station.wait_for_said('vantor: the web view is at http://127.0.0.1:')
        station.wait_for_said('/\n')
        port = int(re.search(r'the web view is at http://127\.0\.0\.1:(\d+)/', station.said).group(1))
        station.process.send_signal(signal.SIGUSR2)  # held until the station takes it
        station.wait_for_said('vantor: cannot write the hard copy vantor.bmp (No space left on device); make room '
                              'there or mend its folder, then press F2 (or send SIGUSR2) again\n')
        trouble = wait_for(lambda: status_of(port)['picture_trouble'], PATIENCE, 'the trouble in the status')
        self.assertEqual(trouble, 'cannot write the hard copy vantor.bmp (No space left on device)')

        os.remove(os.path.join(disk, 'filler'))
        station.process.send_signal(signal.SIGUSR2)
        wait_for(lambda: status_of(port)['picture_trouble'] is None, PATIENCE, 'the trouble gone from the status')
        self.assertEqual(Picture(os.path.join(disk, 'vantor.bmp')).width, 640)
        station.process.send_signal(signal.SIGTERM)
        status, _, err = station.finish()
        self.assertEqual(status, 0, err)
        self.assertEqual(err.count('vantor: cannot write the hard copy'), 1, err)


if __name__ == '__main__':
    unittest.main()
