"""Boards on a serial line and on the network, as an observer meets them: the station logs what the
board gave and nothing else, says when it falls silent, and comes back with it."""
import csv
import os
import re
import signal
import subprocess
import threading
import time
import unittest

from bmp import Picture
from board import PtyBoard, TcpBoard, counting_lines
from station import PATIENCE, StationTest, wait_for
from test_export import EXPORT
from test_flux_log import parse
from test_plot import PLOT, svg_texts

RED = (252, 0, 0)
# How late a tick that began before the station noticed something may still stamp its sample.
LATE_TICK = 0.5


def flux_field_rows(picture):
    """The pixel rows of the flux status field (row 3, three characters at column 13) that hold red."""
    rows = set()
    for y in range(24, 32):
        for x in range(104, 128):
            if all(abs(a - b) <= 8 for a, b in zip(picture.rgb(x, y), RED)):
                rows.add(y)
    return rows


class Boards(StationTest):
    def plug(self, board):
        self.addCleanup(board.stop)
        return board.start()

    def pty_board(self, produce, rate):
        return self.plug(PtyBoard(os.path.join(self.workdir, 'usb-board-if00'), produce, rate))

    def logging_station(self, source, fast=False):
        station = self.start('640x480', 'flux.log', 'nowarning', source=source)
        station.wait_ready()
        if fast:
            station.key('F4', 'F4')  # 100 ms; keys act in the order typed, so F1 comes after both
        station.key('F1')
        return station

    def logged(self, whole=True):
        """The log's samples; while the station runs (whole=False) a line still being written is left out."""
        path = self.workdir + '/flux.log'
        if not os.path.exists(path):
            return []
        with open(path) as log:
            lines = log.read().split('\n')
        if whole:
            self.assertEqual(lines[-1], '', 'the last line is cut')
        samples = [parse(line) for line in lines[:-1]]
        self.assertNotIn(None, samples)
        return samples

    def wait_for_samples(self, count, after=0):
        wait_for(lambda: len([stamp for stamp, _ in self.logged(whole=False) if stamp > after]) >= count,
                 what='%d samples logged after %.2f' % (count, after))

    def end(self, station):
        status, _, stderr = station.quit_with('Escape')
        self.assertEqual(status, 0, stderr)
        return stderr

    def trailing_run(self, values):
        """How many of the last values equal the last one."""
        run = 0
        for value in reversed(values):
            if value != values[-1]:
                break
            run += 1
        return run

    def test_counting_network_board_is_found_text_and_logs_every_tick_a_newer_reading(self):
        board = self.plug(TcpBoard(counting_lines, 50))
        station = self.logging_station('tcp:127.0.0.1:%d' % board.port, fast=True)
        self.wait_for_samples(25)
        stderr = self.end(station)
        self.assertIn('vantor: 127.0.0.1:%d sends text lines; reading them as numbers (add ,raw to read bytes)\n'
                      % board.port, stderr)
        values = [flux for _, flux in self.logged()]
        for before, after in zip(values, values[1:]):
            self.assertIn((after - before) % 256, range(1, 20), 'a reading logged twice or out of order')

    def test_silent_board_pauses_sampling_after_three_repeats_shows_dashes_and_resumes(self):
        board = self.pty_board(lambda n: bytes([n % 256]), 10)
        station = self.logging_station('serial:' + board.link, fast=True)
        station.wait_for_said('vantor: %s sends raw bytes; reading each byte as a reading' % board.link)
        self.wait_for_samples(10)
        board.silent.set()
        paused = station.wait_for_said('vantor: no reading from %s since ' % board.link)
        deadline = time.monotonic() + PATIENCE
        while len(flux_field_rows(Picture(station.hard_copy()))) != 1:
            self.assertLess(time.monotonic(), deadline, 'the flux field never showed "---"')
        board.silent.clear()
        resumed = time.time()
        station.wait_for_said('vantor: readings from %s again at ' % board.link)
        self.wait_for_samples(3, after=resumed)
        stderr = self.end(station)
        self.assertRegex(stderr, 'vantor: no reading from %s since [0-9:]{8}; sampling paused\n'
                         % re.escape(board.link))
        samples = self.logged()
        self.assertFalse([s for s, _ in samples if paused + LATE_TICK < s < resumed],
                         'samples were logged after the station said it paused')
        before = [flux for stamp, flux in samples if stamp < resumed]
        self.assertLessEqual(self.trailing_run(before), 4, 'the last reading was logged more than three times over')

    def test_unplugged_board_comes_back_under_its_link(self):
        board = self.pty_board(lambda n: bytes([n % 256]), 20)
        station = self.logging_station('serial:' + board.link)
        self.wait_for_samples(3)
        board.unplug()
        noticed = station.wait_for_said('vantor: lost %s (' % board.link)
        time.sleep(3)  # what is under test: several ticks pass while the board is away, and none is logged
        board.plug_in()
        replugged = time.time()
        station.wait_for_said('vantor: reconnected to %s at ' % board.link)
        self.wait_for_samples(3, after=replugged)
        stderr = self.end(station)
        stamps = [stamp for stamp, _ in self.logged()]
        self.assertFalse([s for s in stamps if noticed + LATE_TICK < s < replugged],
                         'samples after the station said the board was lost at %.2f; it said:\n%s' % (noticed, stderr))

    def test_mean_of_millis_value_lines_alternating_100_and_200_is_150(self):
        board = self.plug(TcpBoard(lambda n: b'%d,100\r\n%d;200\r\n' % (40 * n, 40 * n + 20), 25))
        station = self.logging_station('tcp:127.0.0.1:%d,field=2,mean' % board.port)
        self.wait_for_samples(4)
        self.end(station)
        values = [flux for _, flux in self.logged()]
        self.assertEqual(set(values), {150})

    def board_lines(self):
        """The log's complete lines while the station may be writing it."""
        try:
            with open(self.workdir + '/flux.log') as log:
                return log.read().split('\n')[:-1]
        except FileNotFoundError:
            return []

    def check_board_above_8_bits(self, full_scale):
        """Its lines carry its own value after the byte, which the export and the plot take."""
        ramp = [(37 * n) % (full_scale + 1) for n in range(full_scale + 1)]
        board = self.pty_board(lambda n: b'%d\n' % ramp[n % len(ramp)], 20)
        station = self.logging_station('serial:%s,max=%d' % (board.link, full_scale), fast=True)
        wait_for(lambda: len(self.board_lines()) >= 30, what='30 lines logged')
        self.end(station)
        lines = self.board_lines()
        values = []
        for line in lines:
            fields = line.split(' ')
            self.assertEqual(len(fields), 4, line)
            self.assertEqual(len(fields[3]), 4, 'as wide as the range: %s' % line)
            value = int(fields[3])
            self.assertEqual(parse(' '.join(fields[:3]))[1], (value * 510 + full_scale) // (2 * full_scale),
                             'the byte is the value scaled: %s' % line)
            values.append(value)
        self.assertLessEqual(set(values), set(ramp))
        self.assertTrue([v for v in values if v > 800], 'no high reading came through: %s' % values)

        exported = self.tool(EXPORT, '-o', 'board.csv', 'flux.log')
        self.assertEqual(exported.returncode, 0, exported.stderr)
        with open(self.workdir + '/board.csv') as table:
            rows = list(csv.DictReader(table))
        self.assertEqual([int(row['adu']) for row in rows], values)
        plotted = self.tool(PLOT, '-o', 'board.svg', 'flux.log')
        self.assertEqual(plotted.returncode, 0, plotted.stderr)
        self.assertIn('flux (0-%d)' % full_scale, svg_texts(self.workdir + '/board.svg'))

    def test_a_10_bit_board_logs_its_own_value_which_the_tools_take(self):
        self.check_board_above_8_bits(1023)

    def test_a_12_bit_board_logs_its_own_value_which_the_tools_take(self):
        self.check_board_above_8_bits(4095)

    def test_an_8_bit_board_logs_its_byte_alone(self):
        board = self.pty_board(lambda n: b'%d\n' % (n % 256), 20)
        station = self.logging_station('serial:%s,max=255' % board.link, fast=True)
        self.wait_for_samples(5)
        self.end(station)
        with open(self.workdir + '/flux.log', 'rb') as log:
            lines = log.read().split(b'\n')
        self.assertEqual(lines[-1], b'')
        for line in lines[:-1]:
            self.assertRegex(line, rb'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d\d \d{3}$')

    def tool(self, program, *args):
        return subprocess.run([os.path.abspath(program)] + list(args), cwd=self.workdir, capture_output=True, text=True,
                              timeout=60, env=dict(os.environ, TZ='UTC'))

    def test_ten_bit_board_without_max_pauses_and_says_what_to_set(self):
        high = threading.Event()
        board = self.pty_board(lambda n: b'%d\r\n' % (1017 if high.is_set() else n % 200), 20)
        station = self.logging_station('serial:' + board.link, fast=True)
        self.wait_for_samples(5)
        high.set()
        paused = station.wait_for_said('vantor: %s sends numbers up to 1017, above 255: for a 10-bit converter '
                                       'use serial:%s,text,max=1023 (or send analogRead(A0) >> 2); sampling paused\n'
                                       % (board.link, board.link))
        deadline = time.monotonic() + PATIENCE
        while len(flux_field_rows(Picture(station.hard_copy()))) != 1:
            self.assertLess(time.monotonic(), deadline, 'the flux field never showed "---"')
        high.clear()
        # What is under test: readings in range again for ticks enough to log one if the board were
        # still sampled.
        time.sleep(2)
        self.end(station)
        samples = self.logged()
        self.assertTrue(all(flux < 200 for _, flux in samples), samples)
        self.assertFalse([s for s, _ in samples if s > paused + LATE_TICK], 'samples after the pause')

    def test_text_board_read_as_raw_bytes_gets_a_hint(self):
        board = self.pty_board(lambda n: b'%d\r\n' % (n % 256), 20)
        station = self.start('640x480', 'flux.log', 'nowarning', source='serial:%s@115200,raw' % board.link)
        station.wait_ready()
        station.wait_for_said('vantor: what comes from %s looks like text lines: use serial:%s@115200,text'
                              % (board.link, board.link))
        self.end(station)


class ReplayedLog(StationTest):
    needs_x = False

    def test_a_station_log_given_as_file_is_replayed_in_order(self):
        lines = ['2026-12-23 10:15:%02d:00 %03d' % (n % 60, 3 * n) for n in range(60)]
        lines.insert(20, '-----------')
        recorded = self.write('recorded.log', '\n'.join(lines) + '\n')
        station = self.start('640x480', 'flux.log', 'nowarning', source='file:' + recorded, display=False,
                             env={'VANTOR_SCREEN': 'none', 'VANTOR_INTERVAL': '100'})
        wait_for(lambda: len(self.read_log()) >= 70, what='70 samples logged')
        station.process.send_signal(signal.SIGTERM)
        status, _, stderr = station.finish()
        self.assertEqual(status, 0, stderr)
        self.assertIn('vantor: %s is a station log: replaying its 60 readings in order, one a tick, from the first '
                      'again after the last\n' % recorded, stderr)
        values = [flux for _, flux in self.read_log()]
        self.assertEqual(values[0], 0)
        for before, after in zip(values, values[1:]):
            self.assertEqual(after, (before + 3) % 180, 'not in the order of the log')

    def read_log(self):
        path = os.path.join(self.workdir, 'flux.log')
        if not os.path.exists(path):
            return []
        with open(path) as log:
            return [parse(line) for line in log.read().split('\n')[:-1] if line != '-----------']


class FileSourceRefusals(StationTest):
    needs_x = False

    def test_only_a_regular_recorded_file_is_taken(self):
        fifo = os.path.join(self.workdir, 'fifo')
        os.mkfifo(fifo)
        cases = {
            fifo: 'it is a FIFO',
            '/dev/zero': 'it is a device',
            self.workdir: 'it is a directory',
            self.write('empty', b''): 'the file is empty',
        }
        for path, reason in cases.items():
            with self.subTest(path=path):
                station = self.start('640x480', 'flux.log', 'nowarning', source='file:' + path, display=False)
                status, _, stderr = station.finish(timeout=10)
                self.assertEqual(status, 1)
                self.assertEqual(stderr.count('\n'), 1, stderr)
                self.assertIn('vantor: cannot open converter file %s: %s' % (path, reason), stderr)


if __name__ == '__main__':
    unittest.main()
