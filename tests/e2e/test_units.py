"""The systemd units as systemd reads them: those of contrib/system/ and contrib/user/ pointed at the
programs just built, and those that `cmake --install` lays out, naming the programs where it put them."""
import datetime
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from test_plot import burst_log

CONTRIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../contrib')
PROGRAM = os.path.abspath(os.environ.get('VANTOR_PROGRAM', '../../build/vantor'))
PLOT = os.path.abspath(os.environ.get('VANTOR_PLOT', '../../build/vantor-plot'))
COLLECT = os.path.abspath(os.environ.get('VANTOR_COLLECT', '../../build/vantor-collect'))
EVENTS = os.path.abspath(os.environ.get('VANTOR_EVENTS', '../../build/vantor-events'))


def units_in(directory):
    return sorted(glob.glob(os.path.join(directory, '*.service')) + glob.glob(os.path.join(directory, '*.timer')))


@unittest.skipUnless(shutil.which('systemd-analyze'), 'systemd-analyze is not installed')
class Units(unittest.TestCase):
    def verify(self, units, user):
        self.assertTrue(units, 'no units')
        with tempfile.TemporaryDirectory() as runtime:
            command = ['systemd-analyze'] + (['--user'] if user else []) + ['verify', '--man=no'] + units
            checked = subprocess.run(command, env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # systemd only warns of an unknown key or a missing program: anything it says is a fault.
        self.assertEqual((checked.returncode, checked.stdout), (0, ''))

    def verify_contrib(self, directory, user):
        with tempfile.TemporaryDirectory() as copies:
            for unit in units_in(directory):
                with open(unit) as source:
                    text = source.read()
                # The installed programs' places, as the units name them, become the built ones.
                text = text.replace('/usr/local/bin/vantor-plot', PLOT).replace('/usr/local/bin/vantor ', PROGRAM + ' ')
                text = text.replace('/usr/local/bin/vantor-collect', COLLECT)
                with open(os.path.join(copies, os.path.basename(unit)), 'w') as copy:
                    copy.write(text)
            self.verify(units_in(copies), user)

    def test_the_boot_time_units(self):
        self.verify_contrib(os.path.join(CONTRIB, 'system'), user=False)

    def test_the_desktop_session_units(self):
        self.verify_contrib(os.path.join(CONTRIB, 'user'), user=True)


class Folders(unittest.TestCase):
    def test_every_unit_is_in_the_folder_of_its_manager(self):
        # Only contrib/system/ and contrib/user/ are installed and verified: a unit beside them is neither.
        self.assertEqual(units_in(CONTRIB), [])


@unittest.skipUnless(shutil.which('systemd-analyze'), 'systemd-analyze is not installed')
class InstalledUnits(Units):
    """`cmake --install --prefix` into a directory of the test's own: the units it installs must run
    the programs it installed beside them, and name nothing of /usr/local."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp()
        subprocess.run(['cmake', '--install', os.path.dirname(PROGRAM), '--prefix', cls.prefix],
                       check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix)

    def installed(self, manager):
        units = units_in(os.path.join(self.prefix, 'lib/systemd', manager))
        for unit in units:
            with open(unit) as text:
                self.assertNotIn('/usr/local', text.read(), unit)
        return units

    def test_the_boot_time_units(self):
        self.verify(self.installed('system'), user=False)

    def test_the_desktop_session_units(self):
        self.verify(self.installed('user'), user=True)


class NightlyJob(unittest.TestCase):
    """The boot-time plot unit's command as systemd runs it (%% as %, in the state directory, in UT)."""

    def run_job(self, state, station_file):
        with open(os.path.join(CONTRIB, 'system', 'vantor-plot.service')) as unit:
            command = re.search(r"^ExecStart=/bin/sh -c '(.*)'$", unit.read(), re.M).group(1)
        command = command.replace('%%', '%').replace('/usr/local/bin/vantor-plot', PLOT)
        command = command.replace('/usr/local/bin/vantor-events', EVENTS).replace('/etc/vantor/station.toml', station_file)
        return subprocess.run(['env', '-i', 'PATH=/usr/bin:/bin', 'TZ=UTC', 'sh', '-c', command], cwd=state,
                              capture_output=True, text=True, timeout=120)

    def test_yesterdays_plot_with_its_bursts_and_their_report_beside_it_with_the_station_file_when_there_is_one(self):
        yesterday = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=1)).strftime('%Y-%m-%d')
        with tempfile.TemporaryDirectory() as state:
            log = os.path.join(state, 'flux-%s.log' % yesterday)
            with open(log, 'w') as out:
                out.write(burst_log(yesterday))
            station = os.path.join(state, 'station.toml')
            with open(station, 'w') as out:
                out.write('name = "Shed dish"\nindicator = "SHED"\nlatitude = 47.37\nlongitude = 8.55\n')
            for given in ([], ['--station-file', station]):
                with self.subTest(station_file=given):
                    result = self.run_job(state, station if given else os.path.join(state, 'none.toml'))
                    self.assertEqual((result.returncode, result.stderr), (0, ''))
                    common = ['--day', yesterday] + given
                    wanted = os.path.join(state, 'wanted.png')
                    expected = {
                        'flux-%s.png' % yesterday: [PLOT, '--mean', '60', '--events'] + common + ['-o', wanted, log],
                        'events-%s.txt' % yesterday: [EVENTS, '--format', 'report'] + common + ['-o', wanted, log]}
                    for name, tool in expected.items():
                        subprocess.run(tool, timeout=120, env={'TZ': 'UTC'}, check=True)
                        with open(os.path.join(state, 'plots', name), 'rb') as written, open(wanted, 'rb') as made:
                            self.assertTrue(written.read() == made.read(), name + ' is not what the tool writes')
                    with open(os.path.join(state, 'plots', 'events-%s.txt' % yesterday)) as report:
                        lines = report.read().splitlines()
                    self.assertRegex(lines[0], '^%s +%s ' % ('SHED' if given else 'VANT', yesterday))


if __name__ == '__main__':
    unittest.main()
