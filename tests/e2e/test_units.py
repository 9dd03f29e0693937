"""The systemd units of contrib/ as systemd reads them, pointed at the programs just built."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

CONTRIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../contrib')
PROGRAM = os.path.abspath(os.environ.get('VANTOR_PROGRAM', '../../build/vantor'))
PLOT = os.path.abspath(os.environ.get('VANTOR_PLOT', '../../build/vantor-plot'))


@unittest.skipUnless(shutil.which('systemd-analyze'), 'systemd-analyze is not installed')
class Units(unittest.TestCase):
    def verify(self, directory, user):
        units = sorted(glob.glob(os.path.join(directory, '*.service')) + glob.glob(os.path.join(directory, '*.timer')))
        self.assertTrue(units, 'no units in ' + directory)
        with tempfile.TemporaryDirectory() as copies:
            for unit in units:
                with open(unit) as source:
                    text = source.read()
                # The installed programs' places, as the units name them, become the built ones.
                text = text.replace('/usr/local/bin/vantor-plot', PLOT).replace('/usr/local/bin/vantor ', PROGRAM + ' ')
                with open(os.path.join(copies, os.path.basename(unit)), 'w') as copy:
                    copy.write(text)
            runtime = os.path.join(copies, 'runtime')
            os.mkdir(runtime, 0o700)
            command = ['systemd-analyze'] + (['--user'] if user else []) + ['verify', '--man=no'] + \
                sorted(glob.glob(os.path.join(copies, '*.service')) + glob.glob(os.path.join(copies, '*.timer')))
            checked = subprocess.run(command, env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # systemd only warns of an unknown key: anything it says is a fault.
        self.assertEqual((checked.returncode, checked.stdout), (0, ''))

    def test_the_boot_time_units(self):
        self.verify(os.path.join(CONTRIB, 'system'), user=False)

    def test_the_desktop_session_units(self):
        self.verify(CONTRIB, user=True)


if __name__ == '__main__':
    unittest.main()
