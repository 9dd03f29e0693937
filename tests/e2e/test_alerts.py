"""Alerts (VANTOR_ALERT): the observer's program gets each alert as JSON on its standard input, and
one that fails or hangs is said and, when it hangs, killed, while the station goes on."""
import json
import os
import re
import signal

from board import TcpBoard, counting_lines
from station import StationTest, wait_for
from test_unattended import samples_in

KILLED = 'took more than 10 s for board_paused; killed it'


class Alerts(StationTest):
    needs_x = False

    def program(self, body):
        """An alert program in the test's directory; PATH is not the station's, so commands are absolute."""
        path = self.write('alert.sh', '#!/bin/sh\n' + body)
        os.chmod(path, 0o755)
        return path

    def alerts(self):
        """The alerts the program recorded, one JSON object a line."""
        return [json.loads(line) for line in samples_in(os.path.join(self.workdir, 'alerts'))]

    def alerted(self, kind):
        return [alert for alert in self.alerts() if alert['kind'] == kind]

    def headless_station(self, program):
        board = TcpBoard(counting_lines, 50)
        self.addCleanup(board.stop)
        board.start()
        station = self.start('640x480', 'flux.log', 'nowarning', source='tcp:127.0.0.1:%d' % board.port,
                             env={'VANTOR_SCREEN': 'none', 'VANTOR_INTERVAL': '100', 'VANTOR_ALERT': program},
                             display=False)
        wait_for(lambda: len(samples_in(station.path('flux.log'))) >= 5, what='the first samples logged')
        return board, station

    def end(self, station):
        station.process.send_signal(signal.SIGTERM)
        status, _, stderr = station.finish()
        self.assertEqual(status, 0, stderr)
        return stderr

    def test_a_silent_board_alerts_with_the_reason_and_a_failing_program_is_said(self):
        program = self.program('/bin/cat >> %s/alerts\nexit 3\n' % self.workdir)
        board, station = self.headless_station(program)
        board.silent.set()
        [paused] = wait_for(lambda: self.alerted('board_paused'), what='the board_paused alert')
        station.wait_for_said('vantor: the alert program %s failed for board_paused (exit status 3)' % program)
        stderr = self.end(station)
        self.assertRegex(paused['time'], r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\+00:00$')
        self.assertEqual(paused['station'], os.uname().nodename.split('.')[0])
        self.assertTrue(paused['reason'], 'the pause\'s reason')
        self.assertNotIn(KILLED, stderr)

    def test_a_hanging_program_is_killed_while_the_station_goes_on(self):
        program = self.program('/bin/cat >> %s/alerts\n'
                               'case "$1" in board_paused) echo $$ > %s/hanging; exec /bin/sleep 600;; esac\n'
                               % (self.workdir, self.workdir))
        board, station = self.headless_station(program)
        board.silent.set()
        wait_for(lambda: self.alerted('board_paused'), what='the board_paused alert')
        board.silent.clear()
        hanging = int(wait_for(lambda: samples_in(station.path('hanging')), what='the hanging program')[0])
        logged = len(samples_in(station.path('flux.log')))
        wait_for(lambda: len(samples_in(station.path('flux.log'))) >= logged + 10,
                 what='samples logged while the program hangs')
        station.wait_for_said(KILLED)
        self.assertFalse(os.path.exists('/proc/%d' % hanging), 'the hanging program was killed and reaped')
        after_kill = len(samples_in(station.path('flux.log')))
        wait_for(lambda: len(samples_in(station.path('flux.log'))) >= after_kill + 5, what='samples after the kill')
        self.end(station)

    def test_an_alert_program_that_cannot_run_is_refused_at_the_start(self):
        for value, reason in (('alert.sh', 'not an absolute path'), (self.workdir, 'a directory')):
            station = self.start('640x480', 'flux.log', 'nowarning', env={'VANTOR_SCREEN': 'none',
                                                                          'VANTOR_ALERT': value}, display=False)
            status, out, err = station.finish()
            self.assertEqual((status, out), (1, ''), err)
            self.assertRegex(err, r'^vantor: VANTOR_ALERT=%s is not usable \(%s; use the absolute path of an '
                             r'executable program, e\.g\. [^\n]*\)\n$' % (re.escape(value), reason))
