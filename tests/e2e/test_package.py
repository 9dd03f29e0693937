"""The Debian package as a user meets it: what it holds, what lintian says of it, and, as root,
installed with apt, run from /usr, and purged without a trace. Also the manual pages against what
the programs themselves say they take."""
import fcntl
import glob
import os
import re
import signal
import subprocess
import tarfile
import tempfile
import unittest

from station import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
MANUALS = os.path.join(HERE, '../../docs/man')
DEB = os.environ.get('VANTOR_DEB', '')
PROGRAMS = ('vantor', 'vantor-plot', 'vantor-export', 'vantor-events', 'vantor-calibrate', 'vantor-collect')
BUILT = {'vantor': os.environ.get('VANTOR_PROGRAM', os.path.join(HERE, '../../build/vantor')),
         'vantor-plot': os.environ.get('VANTOR_PLOT', os.path.join(HERE, '../../build/vantor-plot')),
         'vantor-export': os.environ.get('VANTOR_EXPORT', os.path.join(HERE, '../../build/vantor-export')),
         'vantor-events': os.environ.get('VANTOR_EVENTS', os.path.join(HERE, '../../build/vantor-events')),
         'vantor-calibrate': os.environ.get('VANTOR_CALIBRATE', os.path.join(HERE, '../../build/vantor-calibrate')),
         'vantor-collect': os.environ.get('VANTOR_COLLECT', os.path.join(HERE, '../../build/vantor-collect'))}
UNITS = ('vantor.service', 'vantor-plot.service', 'vantor-plot.timer')
SAMPLE_LINE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d\d \d{3}$', re.MULTILINE)
# Where the package may put files; anything else (/usr/local, /etc, a test program) is a fault.
PLACES = ('/usr/bin/', '/usr/share/man/man1/', '/usr/share/man/man5/', '/usr/lib/systemd/system/',
          '/usr/lib/systemd/user/', '/usr/lib/sysusers.d/', '/usr/share/vantor/', '/usr/share/doc/vantor/')


def run(*command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)


def section(page, title):
    """The roff text of one .SH section of a manual page."""
    found = re.search(r'^\.SH "?' + re.escape(title) + r'"?\n(.*?)(?=^\.SH |\Z)', page, re.MULTILINE | re.DOTALL)
    return found.group(1) if found else ''


def roff(word):
    return word.replace('-', '\\-')


def listed(text, word):
    """True when a line of the roff text names the word first after a font macro (.B, .BR, .BI ...)."""
    return re.search(r'^\.[BI][RI]? ' + re.escape(roff(word)) + r'([:=\s]|\\c|$)', text, re.MULTILINE) is not None


class ManualPages(unittest.TestCase):
    """What --help names, the manual page names too: a setting, source or option added to a program
    without its page fails here."""

    def page(self, program):
        with open(os.path.join(MANUALS, program + '.1')) as text:
            return text.read()

    def help_of(self, program):
        answered = run(BUILT[program], '--help')
        self.assertEqual(answered.returncode, 0, answered.stdout)
        return answered.stdout

    def test_every_page_has_the_sections_a_reader_looks_for(self):
        for program in PROGRAMS:
            for title in ('NAME', 'SYNOPSIS', 'DESCRIPTION', 'ENVIRONMENT', 'SIGNALS', 'FILES', 'EXIT STATUS',
                          'EXAMPLES', 'SEE ALSO'):
                with self.subTest(program=program, section=title):
                    self.assertTrue(section(self.page(program), title).strip())

    def test_the_station_page_names_every_setting_source_key_signal_and_status_of_its_help(self):
        help_text, page = self.help_of('vantor'), self.page('vantor')
        settings = set(re.findall(r'^\s+(VANTOR_[A-Z]+|TZ)=', help_text, re.MULTILINE))
        self.assertIn('VANTOR_SOURCE', settings)
        for setting in settings:
            self.assertTrue(listed(section(page, 'ENVIRONMENT'), setting), 'setting ' + setting)
        sources = help_text.split('VANTOR_SOURCE=SOURCE', 1)[1].split(';')[0]
        kinds = [re.match(r'\s*([a-z]+)', item).group(1) for item in re.split(r',\s+|\s+or\s+', sources.strip())]
        self.assertIn('sim', kinds)
        for kind in kinds:
            self.assertTrue(listed(section(page, 'ENVIRONMENT'), kind), 'source ' + kind)
        for option in re.findall(r'\[,([a-z]+)', sources):
            self.assertIn(',' + option, section(page, 'ENVIRONMENT'), 'source option ,' + option)
        keys = help_text[help_text.index('Keys:'):help_text.index('Signals:')]
        for key in re.findall(r'\bF\d+\b', keys) + ['Escape', 'keypad']:
            self.assertIn(key, section(page, 'KEYS'), key)
        for name in re.findall(r'\bSIG[A-Z0-9]+\b', help_text):
            self.assertIn(name, section(page, 'SIGNALS'), name)
        statuses = re.findall(r'\b(\d+) (?:after|for)\b', help_text[help_text.index('Exit status:'):])
        self.assertTrue({'0', '1'} <= set(statuses), statuses)
        for status in statuses:
            self.assertTrue(listed(section(page, 'EXIT STATUS'), status), 'status ' + status)

    def test_the_tools_pages_name_every_option_of_their_help(self):
        for program in ('vantor-plot', 'vantor-export', 'vantor-events', 'vantor-calibrate'):
            options = set(re.findall(r'(?<![\w-])(--[a-z-]+|-o)\b', self.help_of(program)))
            self.assertIn('--day', options)
            for option in options:
                with self.subTest(program=program, option=option):
                    self.assertTrue(listed(section(self.page(program), 'OPTIONS'), option))


def owner_of(path):
    """The package of a file, by whichever of its names (/lib or /usr/lib, a link or its target)
    dpkg knows it."""
    names = [path, os.path.realpath(path)]
    names += ['/usr' + name for name in names if name.startswith('/lib')] + \
             [name[4:] for name in names if name.startswith('/usr/lib')]
    for name in names:
        found = run('dpkg-query', '--search', name)
        if found.returncode == 0:
            return found.stdout.split(':')[0]
    return None


@unittest.skipUnless(DEB, 'no package given (VANTOR_DEB): `make test` builds one with `make deb`')
class Package(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.isfile(DEB), DEB + ' is missing')

    def field(self, name):
        return run('dpkg-deb', '--field', DEB, name).stdout.strip()

    def files(self):
        """The package's files (not its folders), each with its contents."""
        with tempfile.TemporaryFile() as archive:
            subprocess.run(['dpkg-deb', '--fsys-tarfile', DEB], stdout=archive, check=True)
            archive.seek(0)
            with tarfile.open(fileobj=archive) as tar:
                return {member.name.lstrip('.'): tar.extractfile(member).read()
                        for member in tar.getmembers() if member.isfile()}

    def test_it_holds_the_programs_pages_units_user_logos_and_docs_and_nothing_else(self):
        files = self.files()
        wanted = ['/usr/bin/' + program for program in PROGRAMS] + \
                 ['/usr/share/man/man1/%s.1.gz' % program for program in PROGRAMS] + \
                 ['/usr/share/man/man5/vantor-station.5.gz'] + \
                 ['/usr/lib/systemd/%s/%s' % (manager, unit) for manager in ('system', 'user') for unit in UNITS] + \
                 ['/usr/lib/sysusers.d/vantor.conf', '/usr/share/vantor/logo_2005.bmp',
                  '/usr/share/vantor/logo_ryx.bmp', '/usr/share/doc/vantor/copyright',
                  '/usr/share/doc/vantor/changelog.gz', '/usr/share/doc/vantor/README.md.gz']
        self.assertEqual([path for path in wanted if path not in files], [])
        self.assertEqual([path for path in files if not path.startswith(PLACES)], [])
        for logo in ('logo_2005.bmp', 'logo_ryx.bmp'):
            with open(os.path.join(HERE, '../..', logo), 'rb') as original:
                self.assertEqual(files['/usr/share/vantor/' + logo], original.read(), logo)

    def test_its_units_run_the_programs_of_usr_bin(self):
        files = self.files()
        for manager in ('system', 'user'):
            for unit in UNITS:
                text = files['/usr/lib/systemd/%s/%s' % (manager, unit)].decode()
                with self.subTest(manager=manager, unit=unit):
                    self.assertNotIn('/usr/local', text)
                    if unit.endswith('.service'):
                        program = 'vantor-plot' if 'plot' in unit else 'vantor'
                        self.assertIn('/usr/bin/%s ' % program, text)

    def test_it_depends_on_the_package_of_every_library_its_programs_load(self):
        depends = {re.match(r'\s*([^\s(]+)', alternative).group(1)
                   for relation in self.field('Depends').split(',') for alternative in relation.split('|')}
        self.assertIn('plplot-driver-cairo', depends)  # loaded at run time, so named by hand
        files = self.files()
        with tempfile.TemporaryDirectory() as unpacked:
            for program in PROGRAMS:
                path = os.path.join(unpacked, program)
                with open(path, 'wb') as binary:
                    binary.write(files['/usr/bin/' + program])
                os.chmod(path, 0o755)
                loaded = dict(re.findall(r'^\s*(\S+) => (/\S+)', run('ldd', path).stdout, re.MULTILINE))
                needed = re.findall(r'NEEDED\s+(\S+)', run('objdump', '-p', path).stdout)
                self.assertIn('libc.so.6', needed)
                for soname in needed:
                    with self.subTest(program=program, library=soname):
                        self.assertIn(owner_of(loaded[soname]), depends)

    def test_lintian_finds_no_error_and_no_warning(self):
        checked = run('lintian', '--fail-on', 'error,warning', DEB)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertEqual(re.findall(r'^[EW]: .*', checked.stdout, re.MULTILINE), [])


def installed_status():
    return subprocess.run(['dpkg-query', '--show', '--showformat=${db:Status-Status}', 'vantor'],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def text_of(path):
    try:
        with open(path) as text:
            return text.read()
    except FileNotFoundError:
        return ''


def user_exists(name):
    return run('getent', 'passwd', name).returncode == 0


@unittest.skipUnless(DEB, 'no package given (VANTOR_DEB): `make test` builds one with `make deb`')
@unittest.skipUnless(os.geteuid() == 0, 'not root: the package cannot be installed here')
class InstalledPackage(unittest.TestCase):
    """Installs the package with apt as a user would, uses it from /usr and purges it. A vantor
    package already on the machine is somebody's station: it is left alone."""

    def setUp(self):
        # One machine, one vantor package: test runs side by side take their turns.
        turn = open('/run/lock/vantor-package-test', 'w')
        self.addCleanup(turn.close)
        fcntl.flock(turn, fcntl.LOCK_EX)
        status = installed_status()
        if status and status != 'not-installed':
            self.skipTest('a vantor package is on this machine (%s): `apt purge vantor` lets the test install '
                          'its own' % status)
        self.environment = dict(os.environ, DEBIAN_FRONTEND='noninteractive')

    def apt(self, *arguments):
        done = run('apt-get', '-y', '-q', '-o', 'DPkg::Lock::Timeout=120', *arguments, env=self.environment)
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_installed_it_runs_from_usr_and_a_purge_leaves_nothing(self):
        # What decides whether the purge may take the station's user (see the postrm).
        user_kept = os.path.exists('/var/lib/vantor') or any(
            os.path.exists(path) for path in ('/etc/sysusers.d/vantor.conf', '/run/sysusers.d/vantor.conf',
                                              '/usr/local/lib/sysusers.d/vantor.conf'))
        self.apt('install', os.path.abspath(DEB))
        self.addCleanup(lambda: installed_status() in ('', 'not-installed') or run('dpkg', '--purge', 'vantor'))
        self.assertEqual(installed_status(), 'installed')

        self.check_the_programs_and_pages()
        self.check_the_user()
        self.check_the_units()
        self.check_a_headless_run()

        # Enabled as the README says: the purge must take the links too.
        enabled = run('systemctl', 'enable', 'vantor.service', 'vantor-plot.timer')
        self.assertEqual(enabled.returncode, 0, enabled.stdout)
        links = ['/etc/systemd/system/multi-user.target.wants/vantor.service',
                 '/etc/systemd/system/timers.target.wants/vantor-plot.timer']
        self.assertTrue(all(os.path.islink(link) for link in links), enabled.stdout)
        self.addCleanup(lambda: [os.remove(link) for link in links if os.path.islink(link)])
        owned = run('dpkg-query', '--listfiles', 'vantor').stdout.split()

        purged = run('dpkg', '--purge', 'vantor')
        self.assertEqual(purged.returncode, 0, purged.stdout)
        self.assertIn(installed_status(), ('', 'not-installed'))
        left = [path for path in owned if os.path.lexists(path) and not os.path.isdir(path)]
        self.assertEqual(left, [], 'files of the package left after the purge')
        # A folder that stays must be another package's (/usr/bin, /usr/lib/systemd/user, ...).
        folders = [path for path in owned if os.path.isdir(path) and path not in ('/', '/.')
                   and run('dpkg-query', '--search', path).returncode != 0]
        self.assertEqual(folders, [], 'folders of the package left after the purge')
        self.assertEqual([link for link in links if os.path.lexists(link)], [], 'links of systemctl enable left')
        self.assertEqual(glob.glob('/var/lib/systemd/deb-systemd-*helper-*/**/*vantor*', recursive=True), [])
        self.assertEqual(glob.glob('/var/lib/dpkg/info/vantor.*'), [])
        self.assertEqual(user_exists('vantor'), user_kept)

    def check_the_programs_and_pages(self):
        version = run('dpkg-deb', '--field', DEB, 'Version').stdout.strip()
        for program in PROGRAMS:
            answered = run('/usr/bin/' + program, '--version')
            self.assertEqual(answered.returncode, 0, answered.stdout)
            self.assertTrue(answered.stdout.startswith('%s %s' % (program, version.split('-')[0])), answered.stdout)
            pages = run('man', '-w', '-a', program)
            self.assertIn('/usr/share/man/man1/%s.1.gz' % program, pages.stdout.split(), pages.stdout)

    def check_the_user(self):
        entry = run('getent', 'passwd', 'vantor').stdout.strip().split(':')
        self.assertEqual(entry[5:], ['/var/lib/vantor', '/usr/sbin/nologin'], entry)
        groups = run('id', '-nG', 'vantor').stdout.split()
        self.assertTrue({'dialout', 'lp'} <= set(groups), groups)

    def check_the_units(self):
        with tempfile.TemporaryDirectory() as runtime:
            for manager in ('system', 'user'):
                units = ['/usr/lib/systemd/%s/%s' % (manager, unit) for unit in UNITS]
                # With the manual pages' check: the units' Documentation= must be there.
                checked = run('systemd-analyze', *(['--user'] if manager == 'user' else []), 'verify', *units,
                              env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
                self.assertEqual((manager, checked.returncode, checked.stdout), (manager, 0, ''))

    def check_a_headless_run(self):
        """The installed station without a screen, as the boot-time unit runs it: its own user, the
        simulator; a stop signal ends it with status 0 and the log whole. The tools read that log."""
        with tempfile.TemporaryDirectory() as directory:
            os.chmod(directory, 0o755)
            os.chown(directory, *self.ids('vantor'))
            station = subprocess.Popen(
                ['/usr/bin/vantor', '640x480', 'flux.log', 'nowarning'], cwd=directory,
                env={'PATH': '/usr/bin:/bin', 'TZ': 'UTC', 'VANTOR_SCREEN': 'none', 'VANTOR_SOURCE': 'sim',
                     'VANTOR_INTERVAL': '100'},
                user='vantor', group='vantor', extra_groups=['dialout', 'lp'],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                log = os.path.join(directory, 'flux.log')
                wait_for(lambda: SAMPLE_LINE.search(text_of(log)) or station.poll() is not None,
                         what='a line in the log')
                station.send_signal(signal.SIGTERM)
                _, errors = station.communicate(timeout=30)
            finally:
                if station.poll() is None:
                    station.kill()
                    station.wait()
            self.assertEqual(station.returncode, 0, errors)
            with open(log) as text:
                lines = text.read().split('\n')
            self.assertEqual(lines[-1], '', 'the log ends in the middle of a line')
            self.assertTrue(all(SAMPLE_LINE.match(line) for line in lines[:-1]), lines)

            plotted = run('/usr/bin/vantor-plot', '-o', os.path.join(directory, 'day.png'), log)
            self.assertEqual(plotted.returncode, 0, plotted.stdout)
            with open(os.path.join(directory, 'day.png'), 'rb') as picture:
                self.assertEqual(picture.read(8), b'\x89PNG\r\n\x1a\n')
            exported = run('/usr/bin/vantor-export', '-o', os.path.join(directory, 'day.fits'), log)
            self.assertEqual(exported.returncode, 0, exported.stdout)
            with open(os.path.join(directory, 'day.fits'), 'rb') as table:
                self.assertEqual(table.read(6), b'SIMPLE')

    @staticmethod
    def ids(user):
        entry = run('getent', 'passwd', user).stdout.split(':')
        return int(entry[2]), int(entry[3])


if __name__ == '__main__':
    unittest.main()
