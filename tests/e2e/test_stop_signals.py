"""A stop signal at any moment of start-up ends the station cleanly: status 0, or, when it comes
before the program has begun at all, the default death by that signal; never an abort or a crash."""
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from station import PROGRAM

RUNS = 30
LATEST_SIGNAL = 0.1  # seconds after the start


def private_x_server():
    """-noreset: the server must not reset between two of the many short-lived stations."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x1024x24',
                               '-nolisten', 'tcp', '-noreset'], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        return server, ':' + numbers.readline().strip()


class StopDuringStartUp(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix='vantor-e2e-')
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.server, self.display = private_x_server()
        self.addCleanup(self.server.wait)
        self.addCleanup(self.server.terminate)

    def ends_of_stations_stopped_early(self, args, env):
        """Each station gets SIGTERM at a moment spread over the first 100 ms; returns how each ended."""
        endings = []
        environment = {'PATH': '/nonexistent', 'HOME': self.workdir, 'TZ': 'UTC', 'VANTOR_SOURCE': 'sim'}
        environment.update(env)
        for run in range(RUNS):
            station = subprocess.Popen([os.path.abspath(PROGRAM)] + args, cwd=self.workdir, env=environment,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            # The moment is what is under test: spread evenly, shuffled a little within its step.
            time.sleep((run + random.random()) * LATEST_SIGNAL / RUNS)
            station.send_signal(signal.SIGTERM)
            try:
                _, said = station.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                station.kill()
                station.communicate()
                self.fail('a station stopped during start-up did not end')
            endings.append((station.returncode, said))
        return endings

    def test_sigterm_across_start_up_gives_only_clean_ends(self):
        cases = [
            ('full screen', ['640x480', 'flux.log', 'nowarning'], {'DISPLAY': self.display}),
            ('full screen with the caution screen', ['640x480', 'flux.log'], {'DISPLAY': self.display}),
            ('a window, logging on', ['640x480', 'flux.log', 'nowarning'],
             {'DISPLAY': self.display, 'VANTOR_SCREEN': 'window', 'VANTOR_LOG': 'on'}),
            ('no screen', ['640x480', 'flux.log', 'nowarning'], {'VANTOR_SCREEN': 'none'}),
        ]
        for name, args, env in cases:
            with self.subTest(name):
                for status, said in self.ends_of_stations_stopped_early(args, env):
                    self.assertIn(status, (0, -signal.SIGTERM), 'ended with %d: %s' % (status, said))
                    self.assertNotIn('Shutting down Allegro', said)


if __name__ == '__main__':
    unittest.main()
