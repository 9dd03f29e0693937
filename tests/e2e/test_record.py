"""Every reading once, in order, with its true time: a stalled disk, a stopped process, a shorter
interval, a log that cannot be had or goes away, and signals that must not end or crash the station."""
import os
import pwd
import shutil
import signal
import time
import unittest

from bmp import Picture
from station import StationTest, wait_for
from test_faults import log_field
from test_flux_log import parse

STALL_LIBRARY = os.environ.get('VANTOR_STALL_LIBRARY', '')


class Record(StationTest):
    def counting_source(self):
        return 'file:' + self.write('counts', bytes(range(256)))

    def log_samples(self, name='flux.log'):
        try:
            with open(os.path.join(self.workdir, name), newline='') as log:
                text = log.read()
        except FileNotFoundError:
            return []
        lines = text.split('\n')
        complete = lines[:-1]
        samples = [parse(line) for line in complete]
        self.assertNotIn(None, samples, 'a line that is not whole: %r' % complete)
        return samples

    def read(self, path):
        with open(path) as text:
            return text.read()

    def assert_every_tick_once(self, samples):
        for (_, before), (_, after) in zip(samples, samples[1:]):
            self.assertEqual(after, (before + 1) % 256, 'a reading lost or doubled')

    def gaps(self, samples):
        return [(a[0], b[0] - a[0]) for a, b in zip(samples, samples[1:])]

    def logging_station(self, *args, env=None, source=None):
        settings = {'VANTOR_LOG': 'on'}
        settings.update(env or {})
        return self.start('640x480', 'flux.log', 'nowarning', *args, source=source or self.counting_source(),
                          env=settings)

    @unittest.skipUnless(os.path.exists(STALL_LIBRARY), 'the stalling library is not built')
    def test_a_stalled_disk_loses_no_tick_stamps_none_late_and_keys_act_meanwhile(self):
        report = os.path.join(self.workdir, 'stalls')
        station = self.logging_station(env={'LD_PRELOAD': STALL_LIBRARY,
                                            'VANTOR_TEST_STALL': '4,20:3000:' + report})
        wait_for(lambda: os.path.exists(report), what='the first stall')
        station.key('F4')  # 500 to 250 ms while the log's write is stuck
        wait_for(lambda: self.read(report).count('end') == 2, timeout=60, what='the second stall to end')
        wait_for(lambda: len(self.log_samples()) >= 30, what='the lines after the stalls')
        status, _, err = station.quit_with('Escape')
        self.assertEqual(status, 0, err)

        samples = self.log_samples()
        self.assert_every_tick_once(samples)
        for at, gap in self.gaps(samples):
            self.assertGreaterEqual(gap, 0.115, 'two stamps closer than half the interval at %.2f' % at)
            self.assertLessEqual(gap, 0.75, 'a tick is missing at %.2f' % at)
        stalls = [float(line.split()[1]) for line in self.read(report).splitlines()]
        first_begin, first_end = stalls[0], stalls[1]
        during = [at for at, gap in self.gaps(samples)
                  if first_begin < at < first_end - 0.5 and abs(gap - 0.25) < 0.03]
        self.assertTrue(during, 'F4 did not act while the disk was stuck')

    def test_no_burst_after_a_stopped_process_nor_after_a_shorter_interval(self):
        station = self.logging_station()
        wait_for(lambda: len(self.log_samples()) >= 1, what='the first line')
        station.key('F4')  # 250 ms
        wait_for(lambda: len(self.log_samples()) >= 6, what='lines at 250 ms')
        station.process.send_signal(signal.SIGSTOP)
        time.sleep(3)  # what is under test: a process stopped for several ticks
        station.process.send_signal(signal.SIGCONT)
        resumed = len(self.log_samples())
        wait_for(lambda: len(self.log_samples()) >= resumed + 6, what='lines after the stop')
        shortened = time.time()
        station.key('F4')  # 100 ms, the library fires a tick at once
        wait_for(lambda: len([s for s in self.log_samples() if s[0] > shortened + 1]) >= 5, what='lines at 100 ms')
        status, _, err = station.quit_with('Escape')
        self.assertEqual(status, 0, err)

        samples = self.log_samples()
        self.assert_every_tick_once(samples)
        stopped = [gap for _, gap in self.gaps(samples) if gap > 2]
        self.assertEqual(len(stopped), 1, 'the stop is one gap in the record')
        for at, gap in self.gaps(samples):
            half = 0.05 if at > shortened - 0.3 else 0.125
            self.assertGreaterEqual(gap, half - 0.011, 'a made-up tick at %.2f (%.3f s after the one before)' %
                                    (at, gap))

    def test_a_log_that_cannot_be_had_is_refused_at_start_up(self):
        cases = [('a missing directory', 'missing/flux.log', '(No such file or directory)')]
        if os.geteuid() == 0:
            cases.append(('a link of another user', 'planted.log', '(a symbolic link of another user, not followed)'))
        precious = self.write('precious', 'the observer\'s notes\n')
        planted = os.path.join(self.workdir, 'planted.log')
        os.symlink(precious, planted)
        if os.geteuid() == 0:
            os.lchown(planted, pwd.getpwnam('nobody').pw_uid, -1)
        for what, log, reason in cases:
            with self.subTest(what):
                station = self.start('640x480', log, 'nowarning', env={'VANTOR_LOG': 'on'}, display=False)
                status, out, err = station.finish()
                self.assertEqual((status, out), (1, ''))
                self.assertEqual(err, 'vantor: cannot open %s %s; VANTOR_LOG=on needs the log: fix its path or '
                                      'permissions\n' % (log, reason))
        self.assertEqual(self.read(precious), 'the observer\'s notes\n')

    def test_a_second_station_on_the_same_log_is_refused_naming_the_first(self):
        first = self.logging_station()
        wait_for(lambda: len(self.log_samples()) >= 2, what='the first station\'s lines')
        second = self.start('640x480', 'flux.log', 'nowarning', env={'VANTOR_LOG': 'on'}, display=False)
        status, _, err = second.finish()
        self.assertEqual(status, 1)
        self.assertIn('vantor: cannot open flux.log (another running station logs to it, process %d)' %
                      first.process.pid, err)
        status, _, err = first.quit_with('Escape')
        self.assertEqual(status, 0, err)
        self.assert_every_tick_once(self.log_samples())

    def test_a_log_removed_while_logging_is_opened_afresh(self):
        station = self.logging_station()
        wait_for(lambda: len(self.log_samples()) >= 2, what='the first lines')
        os.remove(os.path.join(self.workdir, 'flux.log'))
        wait_for(lambda: len(self.log_samples()) >= 2, what='lines in the new file')
        status, _, err = station.quit_with('Escape')
        self.assertEqual(status, 0, err)
        self.assertIn('vantor: flux.log was removed or replaced while logging; opening it afresh\n', err)

    def test_a_log_whose_directory_goes_shows_err_and_logs_again_when_it_is_back(self):
        os.mkdir(os.path.join(self.workdir, 'day'))
        station = self.start('640x480', 'day/flux.log', 'nowarning', source=self.counting_source(),
                             env={'VANTOR_LOG': 'on'})
        wait_for(lambda: len(self.log_samples('day/flux.log')) >= 2, what='the first lines')
        shutil.rmtree(os.path.join(self.workdir, 'day'))
        wait_for(lambda: [x for x, _ in log_field(Picture(station.hard_copy())) if x >= 120], what='ERR')
        os.mkdir(os.path.join(self.workdir, 'day'))
        wait_for(lambda: len(self.log_samples('day/flux.log')) >= 2, what='lines in the new directory')
        status, _, err = station.quit_with('Escape')
        self.assertEqual(status, 0, err)
        self.assertIn('vantor: cannot open day/flux.log (No such file or directory); readings are not logged', err)
        self.assertRegex(err, r'vantor: writing day/flux.log works again; \d+ readings? could not be written')

    def test_a_stderr_without_reader_does_not_end_the_station(self):
        station = self.start('640x480', 'missing/flux.log', 'nowarning')
        station.wait_ready()
        station.process.stderr.close()
        station.process.stderr = None
        station.key('F1')  # says it cannot open the log, into the closed pipe
        station.wait_ready()  # keys act in the order typed: this copy comes after F1 has acted
        station.key('Escape')
        status = station.process.wait(30)
        self.assertEqual(status, 0)

    def test_a_stop_signal_during_the_caution_screen_ends_the_station_at_once(self):
        station = self.start('640x480', 'flux.log')
        # The caution screen is up: the window of the mode's size, with the keyboard.
        if not station.await_keyboard():
            self.fail('the station ended: %r' % (station.finish(),))
        station.process.send_signal(signal.SIGTERM)
        signalled = time.monotonic()
        status, _, err = station.finish(timeout=30)
        self.assertEqual(status, 0, err)
        self.assertLess(time.monotonic() - signalled, 5, 'the caution screen kept the station for its 10 s')


if __name__ == '__main__':
    unittest.main()
