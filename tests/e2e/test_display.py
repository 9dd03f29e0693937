"""What a person sees, read back from the station's own hard copies."""
import os
import shutil
import struct
import unittest

from bmp import Picture
from station import BMP_HEADER, MODES, Station, StationTest, XServer, wait_for
from test_daily import png_is_whole

WHITE, RED, GREY, BLACK, YELLOW, GREEN = (252, 252, 252), (252, 0, 0), (128, 128, 128), (0, 0, 0), (252, 252, 0), \
    (0, 252, 0)


def near(colour, expected):
    return all(abs(a - b) <= 8 for a, b in zip(colour, expected))


def read_bytes(path):
    with open(path, 'rb') as picture:
        return picture.read()


class HardCopy(StationTest):
    def test_f2_writes_an_8_bit_bmp_of_the_modes_size_in_every_mode(self):
        repository = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
        for logo in ('logo_2005.bmp', 'logo_ryx.bmp'):
            shutil.copy(os.path.join(repository, logo), self.workdir)
        for mode, (width, height) in MODES.items():
            with self.subTest(mode=mode):
                station = self.start(mode, 'flux.log', 'nowarning')
                picture = Picture(station.hard_copy(mode))
                self.assertEqual((picture.width, picture.height, picture.bits), (width, height, 8))
                self.assertTrue(near(picture.rgb(0, height - 1), GREY), 'the panel frames the chart')
                corner = picture.rgb(width - 10, 10)
                if mode == '320x200':
                    self.assertTrue(near(corner, GREY), 'no logos at 320x200')
                else:
                    self.assertFalse(near(corner, GREY), 'the logos in the top right-hand corner')
                self.assertTrue(near(picture.rgb(width // 2, height // 2), BLACK) or
                                near(picture.rgb(width // 2, height // 2), GREY))
                self.assertEqual(station.quit_with('Escape')[0], 0)
                os.remove(station.path('vantor.bmp'))

    def test_a_second_f2_leaves_the_later_picture(self):
        station = self.start('640x480', 'flux.log', 'nowarning')
        first = read_bytes(station.hard_copy())
        station.new_samples(2)  # new samples change the time field and the trace
        second = read_bytes(station.hard_copy())
        self.assertEqual(len(first), len(second))
        self.assertNotEqual(first, second)
        self.assertEqual(station.quit_with('Escape')[0], 0)

    def test_unwritable_directory_leaves_no_file_and_the_station_running(self):
        # /proc takes no new file from anybody, root included.
        station = Station('/proc', self.x.display, ['640x480', '/tmp/vantor-unused.log', 'nowarning'])
        self.addCleanup(station.stop)
        station.key('F2')
        self.assertTrue(station.running())
        # Keys act in the order typed: an Escape that ends the station normally came after F2 had acted.
        self.assertEqual(station.quit_with('Escape')[0], 0)
        self.assertFalse([name for name in os.listdir('/proc') if 'vantor' in name])


class ChartOnScreen(StationTest):
    """A converter that always reads 100: a vertical trace at x = 1 + 100 * 636/255 = 250 in 640x480."""

    def setUp(self):
        super().setUp()
        self.source = 'file:' + self.write('hundred', bytes([100]))

    def picture_after_samples(self, *keys, source=None, samples=5):
        """The panel after two samples, the keys, and then at least samples more."""
        station = self.start('640x480', 'flux.log', 'nowarning', source=source or self.source)
        station.wait_ready()
        station.new_samples(2)
        station.key(*keys)
        picture = station.new_samples(samples)
        self.assertEqual(station.quit_with('Escape')[0], 0)
        return picture

    def label_rows(self, picture):
        return [y for y in range(57, 479) if any(near(picture.rgb(x, y), RED) for x in range(9, 97))]

    def test_trace_grid_and_both_markers_where_they_belong(self):
        # The markers take readings only; F3 once samples have come makes both take the newest.
        p = self.picture_after_samples('F3')
        bottom = 478
        self.assertTrue(near(p.rgb(250, bottom - 1), YELLOW), 'the newest samples at the bottom')
        self.assertTrue(near(p.rgb(249, 100), GREY), 'the grid line for 100 one pixel left of the trace')
        self.assertTrue(near(p.rgb(0, 100), GREY), 'the grid line for 0 at x = 0')
        self.assertTrue(near(p.rgb(400, bottom), GREY), 'a horizontal grid line on the bottom row')
        self.assertTrue(near(p.rgb(400, bottom - 10), BLACK))
        # Slots without a reading yet leave the chart's background.
        self.assertTrue(near(p.rgb(1, 200), BLACK))
        for row in (bottom - 32, bottom - 64):  # maximum, then minimum marker
            self.assertTrue(near(p.rgb(250, row - 5), GREEN), row)
            self.assertTrue(near(p.rgb(250, row + 15), GREEN), row)
        self.assertTrue(near(p.rgb(247, bottom - 32 + 4), RED), 'maximum arrowhead on the left')
        self.assertTrue(near(p.rgb(253, bottom - 64 + 4), RED), 'minimum arrowhead on the right')
        # The status fields: red on black beside their labels.
        self.assertTrue(any(near(p.rgb(x, 24 + y), RED) for x in range(104, 128) for y in range(8)))
        self.assertTrue(near(p.rgb(104 + 23, 24 + 7), BLACK) or near(p.rgb(104 + 23, 24 + 7), RED))

    def test_keypad_plus_spaces_the_time_labels_for_the_new_zoom(self):
        # A converter reading 0: every label stands right of x = 1, clear of the markers' arrowheads.
        # At 100 ms (F4 twice) enough readings come for labels on several slots.
        zero = 'file:' + self.write('zero', bytes([0]))
        at_two = self.label_rows(self.picture_after_samples('F4', 'F4', source=zero, samples=25))
        at_three = self.label_rows(self.picture_after_samples('F4', 'F4', 'KP_Add', source=zero, samples=25))
        self.assertTrue(at_two and at_three)
        # Zoom 2 labels every 10 slots (20 pixels) from slot 490 (y 458); zoom 3 every 6 slots from 492 (y 454).
        self.assertEqual(max(at_two) - max(at_three), 458 - 454)
        self.assertEqual(self.spacing(at_two), {20})
        self.assertEqual(self.spacing(at_three), {18})

    @staticmethod
    def spacing(rows):
        tops = [y for y in rows if y - 1 not in rows]
        return {b - a for a, b in zip(tops, tops[1:])}


class ServerScreen:
    """The X server's own pixels, as Xvfb keeps them in its screen file (XWD: a big-endian header,
    a colour table, then rows of 32-bit pixels, blue first)."""

    def __init__(self, directory):
        with open(os.path.join(directory, 'Xvfb_screen0'), 'rb') as screen:
            self._data = screen.read()
        header = struct.unpack_from('>25I', self._data)
        header_size, self.width, self.height, self._stride, colours = header[0], header[4], header[5], header[12], \
            header[19]
        self._start = header_size + 12 * colours

    def row(self, left, y, width):
        """Red, green and blue of the row's pixels, each channel apart."""
        at = self._start + y * self._stride + 4 * left
        pixels = self._data[at:at + 4 * width]
        return pixels[2::4], pixels[1::4], pixels[0::4]


def picture_rows(picture):
    return [tuple(bytes(channel) for channel in zip(*(picture.rgb(x, y) for x in range(picture.width))))
            for y in range(picture.height)]


class WhatTheServerShows(StationTest):
    """What the station drew, read back from the X server rather than from the station's own copy of
    its screen: every pixel of the hard copy reaches the display, centred on the server's larger
    screen, and so does a key's change."""
    needs_x = False

    def setUp(self):
        super().setUp()
        self.screen_dir = os.path.join(self.workdir, 'server')
        os.mkdir(self.screen_dir)
        self.x = XServer(self.screen_dir)
        self.addCleanup(self.x.stop)

    def shows(self, rows):
        screen = ServerScreen(self.screen_dir)
        width, height = len(rows[0][0]), len(rows)
        left, top = (screen.width - width) // 2, (screen.height - height) // 2
        return all(screen.row(left, top + y, width) == rows[y] for y in range(height))

    def server_shows_a_hard_copy(self, station):
        """A tick between the copy and the look changes the screen again: then another copy."""
        def shown():
            rows = picture_rows(Picture(station.hard_copy()))
            return rows if self.shows(rows) else None
        return wait_for(shown, 120, 'the X server showing the hard copy', interval=0.2)

    def test_the_server_shows_every_pixel_drawn_and_a_keys_change_without_waiting_for_a_tick(self):
        station = self.start('640x480', 'flux.log', 'nowarning', env={'VANTOR_INTERVAL': '64000'})
        before = self.server_shows_a_hard_copy(station)
        station.key('F1')  # only the log's status field changes; the next tick is a minute away
        wait_for(lambda: not self.shows(before), 30, "the key's change on the X server")
        after = self.server_shows_a_hard_copy(station)
        self.assertNotEqual(before, after)
        self.assertEqual(station.quit_with('Escape')[0], 0)


class SlowPicture(StationTest):
    """A disk that stops answering while a snapshot is written (a preloaded library holds the
    picture's writes while a gate file exists): the keys and the passes go on meanwhile."""

    library = os.environ.get('VANTOR_STALL_LIBRARY', '')

    def setUp(self):
        if not os.path.exists(self.library):
            self.skipTest('the stalling library is not built')
        super().setUp()

    def start_held(self):
        """A station that takes keys, then a snapshot of it stuck in its write."""
        gate = os.path.join(self.workdir, 'gate')
        station = self.start('640x480', 'flux.log', 'nowarning', env={
            'VANTOR_SNAPSHOT': '1:sun.png', 'LD_PRELOAD': self.library, 'VANTOR_TEST_PICTURE_GATE': gate})
        station.wait_ready()
        self.write('gate', '')
        wait_for(lambda: os.path.exists(gate + '.held') or not station.running(), 60, 'a snapshot to be held')
        if not station.running():
            self.fail('the station ended: ' + station.finish()[2])
        return station, gate

    @staticmethod
    def inode(path):
        """Each snapshot is renamed over the last: a new picture is a new inode."""
        try:
            return os.stat(path).st_ino
        except FileNotFoundError:
            return None

    def log_lines(self):
        try:
            with open(os.path.join(self.workdir, 'flux.log')) as log:
                return len(log.readlines())
        except FileNotFoundError:
            return 0

    def test_keys_act_and_the_station_ends_while_a_snapshot_is_stuck(self):
        station, _ = self.start_held()
        last_snapshot = self.inode(station.path('sun.png'))
        station.key('F1')
        wait_for(lambda: self.log_lines() >= 2, 60, 'F1 to start the log while the snapshot is stuck')
        self.assertEqual(self.inode(station.path('sun.png')), last_snapshot, 'the stuck snapshot was written')
        status, _, err = station.quit_with('Escape')
        self.assertEqual(status, 0)
        self.assertIn('vantor: a picture is still being written after 2 s; ending without it\n', err)

    def test_the_stuck_snapshot_and_later_pictures_are_written_when_the_disk_answers(self):
        station, gate = self.start_held()
        target = station.path('sun.png')
        last_snapshot = self.inode(target)
        os.remove(gate)
        wait_for(lambda: self.inode(target) != last_snapshot, 60, 'the held snapshot')
        with open(target, 'rb') as picture:
            self.assertEqual(png_is_whole(picture.read()), (640, 480))
        station.hard_copy()
        status, _, err = station.quit_with('Escape')
        self.assertEqual(status, 0)
        self.assertNotIn('still being written', err)
        self.assertFalse([name for name in os.listdir(self.workdir) if name.startswith('.')], 'a temporary was left')


if __name__ == '__main__':
    unittest.main()
