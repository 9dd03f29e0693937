"""Boards on a serial line and on the network, as an observer meets them: the station logs what the
board gave and nothing else, says when it falls silent, and comes back with it."""
import os
import time
import unittest

from bmp import Picture
from board import PtyBoard, TcpBoard, counting_lines
from station import StationTest
from test_flux_log import parse

RED = (252, 0, 0)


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
            for _ in range(2):
                station.key('F4')
                time.sleep(0.3)
        station.key('F1')
        return station

    def logged(self):
        path = self.workdir + '/flux.log'
        if not os.path.exists(path):
            return []
        with open(path) as log:
            samples = [parse(line.rstrip('\n')) for line in log]
        self.assertNotIn(None, samples)
        return samples

    def end(self, station):
        status, _, stderr = station.quit_with('Escape')
        self.assertEqual(status, 0, stderr)
        return stderr

    def test_counting_network_board_logs_every_tick_a_newer_reading(self):
        board = self.plug(TcpBoard(counting_lines, 50))
        station = self.logging_station('tcp:127.0.0.1:%d,text' % board.port, fast=True)
        time.sleep(4)
        self.end(station)
        values = [flux for _, flux in self.logged()]
        self.assertGreaterEqual(len(values), 25)
        for before, after in zip(values, values[1:]):
            self.assertIn((after - before) % 256, range(1, 20), 'a reading logged twice or out of order')

    def test_silent_board_pauses_sampling_shows_dashes_and_resumes(self):
        board = self.pty_board(lambda n: bytes([n % 256]), 20)
        station = self.logging_station('serial:' + board.link)
        time.sleep(2)
        board.silent.set()
        time.sleep(6.5)  # past the 5 s hold
        paused = Picture(station.hard_copy())
        time.sleep(2.5)
        board.silent.clear()
        time.sleep(2.5)
        stderr = self.end(station)

        self.assertEqual(len(flux_field_rows(paused)), 1, 'the flux field shows "---"')
        self.assertIn('vantor: no reading from %s since ' % board.link, stderr)
        self.assertIn('; sampling paused', stderr)
        self.assertIn('vantor: readings from %s again at ' % board.link, stderr)
        samples = self.logged()
        gaps = [b[0] - a[0] for a, b in zip(samples, samples[1:])]
        self.assertGreater(max(gaps), 2.5, 'samples were logged while the board was silent')
        self.assertGreaterEqual(len(samples) - 1 - gaps.index(max(gaps)), 3, 'sampling did not resume')

    def test_unplugged_board_comes_back_under_its_link(self):
        board = self.pty_board(lambda n: bytes([n % 256]), 20)
        station = self.logging_station('serial:' + board.link)
        time.sleep(2)
        board.unplug()
        unplugged = time.time()
        time.sleep(2)
        board.plug_in()
        replugged = time.time()
        time.sleep(3)
        stderr = self.end(station)
        self.assertIn('vantor: lost %s (' % board.link, stderr)
        self.assertIn('vantor: reconnected to %s at ' % board.link, stderr)
        stamps = [stamp for stamp, _ in self.logged()]
        self.assertFalse([s for s in stamps if unplugged + 0.6 < s < replugged], 'samples of an unplugged board')
        self.assertGreaterEqual(len([s for s in stamps if s > replugged]), 3, 'sampling did not resume')

    def test_mean_of_a_board_alternating_100_and_200_is_150(self):
        board = self.plug(TcpBoard(lambda n: b'100\n200\n', 25))
        station = self.logging_station('tcp:127.0.0.1:%d,text,mean' % board.port)
        time.sleep(3)
        self.end(station)
        values = [flux for _, flux in self.logged()]
        self.assertGreaterEqual(len(values), 4)
        self.assertEqual(set(values), {150})

    def test_lines_that_are_no_readings_log_nothing_and_are_reported(self):
        board = self.pty_board(lambda n: b'512\n', 20)
        station = self.logging_station('serial:%s,text' % board.link)
        time.sleep(2)
        stderr = self.end(station)
        self.assertEqual(self.logged(), [])
        self.assertIn('vantor: ignored 1 line from %s that is not a number 0-255, e.g. "512"' % board.link, stderr)

    def test_text_board_read_as_raw_bytes_gets_a_hint(self):
        board = self.pty_board(lambda n: b'%d\r\n' % (n % 256), 20)
        station = self.start('640x480', 'flux.log', 'nowarning', source='serial:%s@115200' % board.link)
        station.wait_ready()
        time.sleep(1.5)
        stderr = self.end(station)
        self.assertIn('vantor: what comes from %s looks like text lines: use serial:%s@115200,text'
                      % (board.link, board.link), stderr)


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
