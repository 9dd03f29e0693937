"""The Debian packages as a user meets them: the station, its tools and the collector, what each
holds, what lintian says of it, and, as root, each installed with apt, run from /usr and purged
without a trace, and the single package of before upgraded to the three. Also the manual pages
against what the programs themselves say they take."""
import fcntl
import glob
import os
import re
import shutil
import signal
import subprocess
import tarfile
import tempfile
import unittest

from broker import Broker, Speaker
from station import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
MANUALS = os.path.join(HERE, '../../docs/man')
DEB_DIR = os.environ.get('VANTOR_DEB_DIR', '')
PROGRAMS = ('vantor', 'vantor-plot', 'vantor-export', 'vantor-events', 'vantor-calibrate', 'vantor-collect')
BUILT = {'vantor': os.environ.get('VANTOR_PROGRAM', os.path.join(HERE, '../../build/vantor')),
         'vantor-plot': os.environ.get('VANTOR_PLOT', os.path.join(HERE, '../../build/vantor-plot')),
         'vantor-export': os.environ.get('VANTOR_EXPORT', os.path.join(HERE, '../../build/vantor-export')),
         'vantor-events': os.environ.get('VANTOR_EVENTS', os.path.join(HERE, '../../build/vantor-events')),
         'vantor-calibrate': os.environ.get('VANTOR_CALIBRATE', os.path.join(HERE, '../../build/vantor-calibrate')),
         'vantor-collect': os.environ.get('VANTOR_COLLECT', os.path.join(HERE, '../../build/vantor-collect'))}
STATION_UNITS = ('vantor.service', 'vantor-plot.service', 'vantor-plot.timer')
TOOLS = ('vantor-plot', 'vantor-export', 'vantor-events', 'vantor-calibrate')
# What each package holds besides its documentation: its programs (each with its page), its units
# and its sysusers.d file.
HOLDS = {
    'vantor': {'programs': ('vantor',), 'system': STATION_UNITS, 'user': STATION_UNITS, 'users': 'vantor.conf',
               'more': ('/usr/share/man/man5/vantor-station.5.gz', '/usr/share/vantor/logo_2005.bmp',
                        '/usr/share/vantor/logo_ryx.bmp', '/usr/share/doc/vantor/README.md.gz',
                        '/usr/lib/tmpfiles.d/vantor.conf')},
    'vantor-tools': {'programs': TOOLS, 'system': (), 'user': (), 'users': None, 'more': ()},
    'vantor-collect': {'programs': ('vantor-collect',), 'system': ('vantor-collect.service',), 'user': (),
                       'users': 'vantor-collect.conf', 'more': ()},
}
# The packages of a machine without a screen: neither links Allegro or the X library, and neither
# brings Allegro or an X server with it.
WITHOUT_X = ('vantor-tools', 'vantor-collect')
ALLEGRO = re.compile(r'^liballegro')
X_LIBRARY = re.compile(r'^libx11-6$')
X_SERVER = re.compile(r'^(xserver-|xvfb$|xwayland$|xnest$)')
SAMPLE_LINE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d\d \d{3}$', re.MULTILINE)
USER_LINE = re.compile(r'^u\s+vantor\s', re.MULTILINE)
# One machine, one set of vantor packages: a second test run waits here for the first to end.
TURN = '/var/lock/vantor-package-test.lock'
# As apt does, dpkg's lock is waited for while somebody else installs packages.
APT = ('apt-get', '-y', '-q', '-o', 'DPkg::Lock::Timeout=600')
DPKG_FRONTEND_LOCK = '/var/lib/dpkg/lock-frontend'


def run(*command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)


def deb_of(package):
    """The .deb of the package that `make deb` left in VANTOR_DEB_DIR ('' when there is not one)."""
    found = glob.glob(os.path.join(DEB_DIR, '%s_*_*.deb' % package))
    return found[0] if len(found) == 1 else ''


def field(package, name):
    return run('dpkg-deb', '--field', deb_of(package), name).stdout.strip()


def relations(package, name='Depends'):
    """The relations of a field of the package as (name, version constraint) pairs, alternatives
    and all."""
    return [(found.group(1), found.group(2) or '')
            for relation in field(package, name).split(',') if relation.strip()
            for alternative in relation.split('|')
            for found in [re.match(r'\s*([^\s(]+)\s*(?:\((.*)\))?', alternative)]]


def files_of(package):
    """The package's files (not its folders), each with its contents."""
    with tempfile.TemporaryFile() as archive:
        subprocess.run(['dpkg-deb', '--fsys-tarfile', deb_of(package)], stdout=archive, check=True)
        archive.seek(0)
        with tarfile.open(fileobj=archive) as tar:
            return {member.name.lstrip('.'): tar.extractfile(member).read()
                    for member in tar.getmembers() if member.isfile()}


def wanted_files(package):
    holds = HOLDS[package]
    return ['/usr/bin/' + program for program in holds['programs']] + \
           ['/usr/share/man/man1/%s.1.gz' % program for program in holds['programs']] + \
           ['/usr/lib/systemd/%s/%s' % (manager, unit) for manager in ('system', 'user') for unit in holds[manager]] + \
           (['/usr/lib/sysusers.d/' + holds['users']] if holds['users'] else []) + \
           ['/usr/share/doc/%s/copyright' % package, '/usr/share/doc/%s/changelog.gz' % package] + list(holds['more'])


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


@unittest.skipUnless(DEB_DIR, 'no packages given (VANTOR_DEB_DIR): `make test` builds them with `make deb`')
class Packages(unittest.TestCase):
    def setUp(self):
        for package in HOLDS:
            self.assertTrue(deb_of(package), 'no single %s_*.deb in %s' % (package, DEB_DIR))

    def test_each_holds_its_programs_pages_units_and_user_and_nothing_else(self):
        for package in HOLDS:
            files = files_of(package)
            with self.subTest(package=package):
                self.assertEqual([path for path in wanted_files(package) if path not in files], [])
                # Beyond those, only documentation of its own: no /usr/local, /etc or test program.
                self.assertEqual([path for path in files if path not in wanted_files(package)
                                  and not path.startswith('/usr/share/doc/%s/' % package)], [])
        for logo in ('logo_2005.bmp', 'logo_ryx.bmp'):
            with open(os.path.join(HERE, '../..', logo), 'rb') as original:
                self.assertEqual(files_of('vantor')['/usr/share/vantor/' + logo], original.read(), logo)

    def test_every_unit_runs_from_usr_bin_a_program_its_package_holds_or_depends_on_at_its_version(self):
        for package, holds in HOLDS.items():
            version = field(package, 'Version')
            # The nightly plot of the station is vantor-plot's, from the tools of the same build.
            reachable = set(holds['programs']).union(
                *(HOLDS[name]['programs'] for name, constraint in relations(package)
                  if name in HOLDS and constraint == '= ' + version))
            files = files_of(package)
            for manager in ('system', 'user'):
                for unit in holds[manager]:
                    text = files['/usr/lib/systemd/%s/%s' % (manager, unit)].decode()
                    with self.subTest(package=package, manager=manager, unit=unit):
                        self.assertNotIn('/usr/local', text)
                        started = re.findall(r'^ExecStart=.*?/usr/bin/([\w-]+) ', text, re.MULTILINE)
                        self.assertEqual(len(started), unit.endswith('.service'), text)
                        self.assertLessEqual(set(started), reachable)

    def test_each_depends_on_the_package_of_every_library_its_programs_load(self):
        for package, holds in HOLDS.items():
            depends = {name for name, _ in relations(package)}
            files = files_of(package)
            with tempfile.TemporaryDirectory() as unpacked:
                for program in holds['programs']:
                    path = os.path.join(unpacked, program)
                    with open(path, 'wb') as binary:
                        binary.write(files['/usr/bin/' + program])
                    os.chmod(path, 0o755)
                    loaded = dict(re.findall(r'^\s*(\S+) => (/\S+)', run('ldd', path).stdout, re.MULTILINE))
                    needed = re.findall(r'NEEDED\s+(\S+)', run('objdump', '-p', path).stdout)
                    self.assertIn('libc.so.6', needed)
                    for soname in needed:
                        with self.subTest(package=package, program=program, library=soname):
                            self.assertIn(owner_of(loaded[soname]), depends)
                    if any(soname.startswith('libplplot.so') for soname in needed):
                        # PLplot loads its cairo driver at run time, so the package names it by hand.
                        self.assertIn('plplot-driver-cairo', depends, program)

    def test_the_tools_and_the_collector_bring_neither_allegro_nor_x(self):
        for package in WITHOUT_X:
            with self.subTest(package=package):
                named = sorted({name for name, _ in relations(package)})
                self.assertEqual([name for name in named if any(kind.match(name)
                                                                for kind in (ALLEGRO, X_LIBRARY, X_SERVER))], [])
                # What apt would install with it on a machine without either: the X library comes
                # with cairo, a server must not.
                closure = run('apt-cache', 'depends', '--recurse', '--no-recommends', '--no-suggests',
                              '--no-conflicts', '--no-breaks', '--no-replaces', '--no-enhances', *named)
                self.assertEqual(closure.returncode, 0, closure.stdout)
                brought = {line.strip('<>') for line in closure.stdout.splitlines() if not line.startswith(' ')}
                self.assertEqual(sorted(name for name in brought if ALLEGRO.match(name) or X_SERVER.match(name)), [])

    def test_lintian_finds_no_error_and_no_warning(self):
        for package in HOLDS:
            checked = run('lintian', '--fail-on', 'error,warning', deb_of(package))
            with self.subTest(package=package):
                self.assertEqual(checked.returncode, 0, checked.stdout)
                self.assertEqual(re.findall(r'^[EW]: .*', checked.stdout, re.MULTILINE), [])


def installed_status(package):
    return subprocess.run(['dpkg-query', '--show', '--showformat=${db:Status-Status}', package],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def installed(package):
    return installed_status(package) not in ('', 'not-installed')


def text_of(path):
    try:
        with open(path) as text:
            return text.read()
    except FileNotFoundError:
        return ''


def user_exists(name):
    return run('getent', 'passwd', name).returncode == 0


def user_kept_by_others():
    """What keeps the user vantor after the packages' purge (see their postrm): files of the
    station's or the collector's, or a sysusers.d file that is not theirs (a station installed
    from the sources)."""
    confs = [conf for place in ('/etc', '/run', '/usr/local/lib', '/usr/lib')
             for conf in glob.glob(place + '/sysusers.d/*.conf')
             if conf not in ('/usr/lib/sysusers.d/vantor.conf', '/usr/lib/sysusers.d/vantor-collect.conf')]
    return os.path.exists('/var/lib/vantor') or os.path.exists('/var/lib/vantor-collect') or \
        any(USER_LINE.search(text_of(conf)) for conf in confs)


def apt_get(*arguments):
    return run(*APT, *arguments, env=dict(os.environ, DEBIAN_FRONTEND='noninteractive'))


def taken(descriptor):
    try:
        fcntl.lockf(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except OSError:
        return False


def groups_of(user):
    return set(run('id', '-nG', user).stdout.split())


def ids(user):
    entry = run('getent', 'passwd', user).stdout.split(':')
    return int(entry[2]), int(entry[3])


def quiet_day(date):
    """Two hours of readings at 1 s, about a level of 100."""
    return ''.join('%s %02d:%02d:%02d:00 %03d\n' % (date, second // 3600, second // 60 % 60, second % 60,
                                                   100 + second % 7) for second in range(36000, 43200))


@unittest.skipUnless(DEB_DIR, 'no packages given (VANTOR_DEB_DIR): `make test` builds them with `make deb`')
@unittest.skipUnless(os.geteuid() == 0, 'not root: the packages cannot be installed here')
class InstalledPackages(unittest.TestCase):
    """Installs the packages with apt as a user would, uses them from /usr and purges them. A vantor
    package already on the machine is somebody's station: it is left alone."""

    @classmethod
    def setUpClass(cls):
        # Held for every test of the class: another run's installs and purges wait for ours.
        turn = open(TURN, 'a')
        cls.addClassCleanup(turn.close)
        fcntl.flock(turn, fcntl.LOCK_EX)
        found = ['%s (%s)' % (package, installed_status(package)) for package in HOLDS if installed(package)]
        if found:
            raise unittest.SkipTest('vantor packages are on this machine: %s; `apt purge vantor vantor-tools '
                                    'vantor-collect` lets the test install its own' % ', '.join(found))

    def setUp(self):
        self.user_kept = user_kept_by_others()
        self.addCleanup(self.purge_what_is_left)

    def apt(self, *arguments):
        done = apt_get(*arguments)
        self.assertEqual(done.returncode, 0, done.stdout)
        return done.stdout

    def install(self, *packages):
        self.apt('install', *(os.path.abspath(deb_of(package)) for package in packages))
        for package in packages:
            self.assertEqual(installed_status(package), 'installed', package)

    def dpkg(self, *arguments):
        """dpkg itself, once no other program installs packages: it waits for the frontends' lock
        as apt does, holds it as apt does, and tells dpkg so."""
        lock = os.open(DPKG_FRONTEND_LOCK, os.O_RDWR | os.O_CREAT, 0o640)
        try:
            wait_for(lambda: taken(lock), timeout=600, interval=1, what="dpkg's lock")
            done = run('dpkg', *arguments, env=dict(os.environ, DPKG_FRONTEND_LOCKED='1'))
        finally:
            os.close(lock)
        self.assertEqual(done.returncode, 0, done.stdout)

    def purge_what_is_left(self):
        left = [package for package in HOLDS if installed(package)]
        if left:
            apt_get('purge', *left)

    def purge(self, *packages):
        """Purges the packages, which must leave no file or folder of theirs and no record."""
        owned = run('dpkg-query', '--listfiles', *packages).stdout.split()
        self.apt('purge', *packages)
        for package in packages:
            self.assertFalse(installed(package), package)
            self.assertEqual(glob.glob('/var/lib/dpkg/info/%s.*' % package), [])
        left = [path for path in owned if os.path.lexists(path) and not os.path.isdir(path)]
        self.assertEqual(left, [], 'files of %s left after the purge' % ' '.join(packages))
        # A folder that stays must be another package's (/usr/bin, /usr/lib/systemd/user, ...).
        folders = [path for path in set(owned) if os.path.isdir(path) and path not in ('/', '/.')
                   and run('dpkg-query', '--search', path).returncode != 0]
        self.assertEqual(folders, [], 'folders of %s left after the purge' % ' '.join(packages))

    def enable(self, *units):
        """Enabled as the README says; the links, which the purge must take too."""
        enabled = run('systemctl', 'enable', *units)
        self.assertEqual(enabled.returncode, 0, enabled.stdout)
        links = ['/etc/systemd/system/%s.wants/%s' % ('timers.target' if unit.endswith('.timer')
                                                       else 'multi-user.target', unit) for unit in units]
        self.assertEqual([link for link in links if not os.path.islink(link)], [], enabled.stdout)
        self.addCleanup(lambda: [os.remove(link) for link in links if os.path.islink(link)])
        return links

    def assert_nothing_of_systemd_left(self, links):
        self.assertEqual([link for link in links if os.path.lexists(link)], [], 'links of systemctl enable left')
        self.assertEqual(glob.glob('/var/lib/systemd/deb-systemd-*helper-*/**/*vantor*', recursive=True), [])

    def test_the_station_with_its_tools_runs_from_usr_and_a_purge_leaves_nothing(self):
        self.install('vantor', 'vantor-tools')
        self.assertFalse(installed('vantor-collect'))
        self.check_the_programs_and_pages('vantor', 'vantor-tools')
        self.check_the_user()
        self.assertLessEqual({'dialout', 'lp'}, groups_of('vantor'))
        self.check_the_units('vantor')
        self.check_the_logos_in_the_services_directory()
        self.check_a_headless_run()
        links = self.enable('vantor.service', 'vantor-plot.timer')
        self.purge('vantor', 'vantor-tools')
        self.assert_nothing_of_systemd_left(links)
        self.assertEqual(user_exists('vantor'), self.user_kept)

    def test_the_tools_alone_read_a_log_and_a_purge_leaves_nothing(self):
        self.install('vantor-tools')
        self.assertEqual([package for package in ('vantor', 'vantor-collect') if installed(package)], [])
        self.check_the_programs_and_pages('vantor-tools')
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(directory, 'flux.log')
            with open(log, 'w') as out:
                out.write(quiet_day('2026-06-21'))
            self.check_the_tools_read(log, directory)
            # A zone of the tz database, which the package brings with it.
            zoned = run('/usr/bin/vantor-plot', '--zone', 'Europe/Paris', '-o', os.path.join(directory, 'paris.svg'),
                        log)
            self.assertEqual(zoned.returncode, 0, zoned.stdout)
        self.purge('vantor-tools')

    def test_the_collector_alone_runs_as_its_user_and_a_purge_leaves_nothing(self):
        user_was_there = user_exists('vantor')
        self.install('vantor-collect')
        self.assertEqual([package for package in ('vantor', 'vantor-tools') if installed(package)], [])
        self.check_the_programs_and_pages('vantor-collect')
        self.check_the_user()
        if not user_was_there:
            self.assertEqual(groups_of('vantor'), {'vantor'}, "the collector needs none of the converter's groups")
        self.check_the_units('vantor-collect')
        self.check_a_collector_run()
        links = self.enable('vantor-collect.service')
        self.purge('vantor-collect')
        self.assert_nothing_of_systemd_left(links)
        self.assertEqual(user_exists('vantor'), self.user_kept)

    def test_the_single_package_of_before_upgrades_with_apt_to_the_three_keeping_the_units_settings(self):
        def with_apt():
            # apt cannot leave the old package beside the tools or the collector alone: it would
            # claim the files they took.
            for package in ('vantor-tools', 'vantor-collect'):
                planned = run(*APT, '--simulate', 'install', os.path.abspath(deb_of(package)))
                self.assertIn('Remv vantor [1.0.0]', planned.stdout, package)
            self.install(*HOLDS)
        self.check_an_upgrade(with_apt)

    def test_the_single_package_of_before_upgrades_with_the_moved_files_unpacked_first(self):
        # Taken from the old package while it still holds them: the order apt may choose too.
        self.check_an_upgrade(lambda: self.dpkg('--auto-deconfigure', '--install',
                                                *(os.path.abspath(deb_of(package))
                                                  for package in ('vantor-tools', 'vantor-collect', 'vantor'))))

    def check_an_upgrade(self, upgrade):
        """From the single package of before, enabled and with settings, to the three: every file in
        place and the administrator's links and settings kept; the user then stays as long as one
        of the packages that run as it does."""
        with tempfile.TemporaryDirectory() as scratch:
            self.apt('install', self.single_package_of_before(scratch))
        self.assertEqual(installed_status('vantor'), 'installed')
        held = [path for path in run('dpkg-query', '--listfiles', 'vantor').stdout.split() if os.path.isfile(path)]
        links = self.enable('vantor.service', 'vantor-plot.timer', 'vantor-collect.service')
        settings = self.edit(('vantor.service', 'vantor-collect.service'))

        upgrade()
        self.assertEqual(run('dpkg', '--audit').stdout, '')
        for package in HOLDS:
            with self.subTest(package=package):
                self.assertEqual(installed_status(package), 'installed')
                self.assertEqual(run('dpkg-query', '--show', '--showformat=${Version}', package).stdout,
                                 field(package, 'Version'))
                # Every file in place, as the package has it.
                verified = run('dpkg', '--verify', package)
                self.assertEqual((verified.returncode, verified.stdout), (0, ''))
                self.assertEqual([path for path in wanted_files(package) if owner_of(path) != package], [])
        self.assertEqual([path for path in held if not os.path.isfile(path)], [], 'files lost in the upgrade')
        self.assertEqual({path: text_of(path) for path in settings}, settings, 'the units\' settings')
        self.assertEqual([link for link in links if not os.path.islink(link)], [], 'links of systemctl enable')

        self.purge('vantor', 'vantor-tools')
        self.assertTrue(user_exists('vantor'), 'the user of the collector')
        self.assertTrue(os.path.islink(links[-1]), 'the collector\'s link')
        self.purge('vantor-collect')
        self.assert_nothing_of_systemd_left(links)
        self.assertEqual(user_exists('vantor'), self.user_kept)

    def single_package_of_before(self, directory):
        """The single vantor 1.0.0 that held the six programs, built from the three packages' files:
        the paths it held (not the new packages' documentation, nor the collector's sysusers.d
        file), and the user it made."""
        root = os.path.join(directory, 'vantor')
        for package in HOLDS:
            subprocess.run(['dpkg-deb', '--extract', deb_of(package), root], check=True)
        for package in ('vantor-tools', 'vantor-collect'):
            shutil.rmtree(os.path.join(root, 'usr/share/doc', package))
        os.remove(os.path.join(root, 'usr/lib/sysusers.d/vantor-collect.conf'))
        os.makedirs(os.path.join(root, 'DEBIAN'))
        with open(os.path.join(root, 'DEBIAN/control'), 'w') as control:
            control.write('Package: vantor\nVersion: 1.0.0\nArchitecture: %s\nMaintainer: %s\n'
                          'Description: the station and its tools in one package\n'
                          % (field('vantor', 'Architecture'), field('vantor', 'Maintainer')))
        with open(os.path.join(root, 'DEBIAN/postinst'), 'w') as postinst:
            postinst.write('#!/bin/sh\nset -e\nif [ "$1" = configure ]; then systemd-sysusers vantor.conf; fi\n')
        os.chmod(os.path.join(root, 'DEBIAN/postinst'), 0o755)
        old = os.path.join(directory, 'vantor_1.0.0.deb')
        built = run('dpkg-deb', '--root-owner-group', '--build', root, old)
        self.assertEqual(built.returncode, 0, built.stdout)
        return old

    def edit(self, units):
        """Settings of the administrator's, as `systemctl edit` writes them: the upgrade keeps them."""
        settings = {}
        for unit in units:
            folder = '/etc/systemd/system/%s.d' % unit
            os.makedirs(folder)
            self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
            settings[folder + '/override.conf'] = '[Service]\nEnvironment=VANTOR_SOURCE=sim\n'
        for path, text in settings.items():
            with open(path, 'w') as out:
                out.write(text)
        return settings

    def check_the_programs_and_pages(self, *packages):
        for package in packages:
            version = field(package, 'Version')
            for program in HOLDS[package]['programs']:
                answered = run('/usr/bin/' + program, '--version')
                self.assertEqual(answered.returncode, 0, answered.stdout)
                self.assertTrue(answered.stdout.startswith('%s %s' % (program, version.split('-')[0])),
                                answered.stdout)
                pages = run('man', '-w', '-a', program)
                self.assertIn('/usr/share/man/man1/%s.1.gz' % program, pages.stdout.split(), pages.stdout)

    def check_the_user(self):
        entry = run('getent', 'passwd', 'vantor').stdout.strip().split(':')
        self.assertEqual(entry[5:], ['/var/lib/vantor', '/usr/sbin/nologin'], entry)

    def check_the_logos_in_the_services_directory(self):
        """Right after the install, before the service has ever started: the station finds them there."""
        self.assertEqual(os.stat('/var/lib/vantor').st_uid, ids('vantor')[0])
        for logo in ('logo_2005.bmp', 'logo_ryx.bmp'):
            with open('/var/lib/vantor/' + logo, 'rb') as copied, open('/usr/share/vantor/' + logo, 'rb') as shipped:
                self.assertTrue(copied.read() == shipped.read(), logo)

    def check_the_units(self, package):
        with tempfile.TemporaryDirectory() as runtime:
            for manager in ('system', 'user'):
                units = ['/usr/lib/systemd/%s/%s' % (manager, unit) for unit in HOLDS[package][manager]]
                if not units:
                    continue
                # With the manual pages' check: the units' Documentation= must be there.
                checked = run('systemd-analyze', *(['--user'] if manager == 'user' else []), 'verify', *units,
                              env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
                self.assertEqual((manager, checked.returncode, checked.stdout), (manager, 0, ''))

    def check_a_headless_run(self):
        """The installed station without a screen, as the boot-time unit runs it: its own user, the
        simulator; a stop signal ends it with status 0 and the log whole. The tools read that log."""
        with tempfile.TemporaryDirectory() as directory:
            os.chmod(directory, 0o755)
            os.chown(directory, *ids('vantor'))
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
            self.check_the_tools_read(log, directory)

    def check_the_tools_read(self, log, directory):
        plotted = run('/usr/bin/vantor-plot', '-o', os.path.join(directory, 'day.png'), log)
        self.assertEqual(plotted.returncode, 0, plotted.stdout)
        with open(os.path.join(directory, 'day.png'), 'rb') as picture:
            self.assertEqual(picture.read(8), b'\x89PNG\r\n\x1a\n')
        exported = run('/usr/bin/vantor-export', '-o', os.path.join(directory, 'day.fits'), log)
        self.assertEqual(exported.returncode, 0, exported.stdout)
        with open(os.path.join(directory, 'day.fits'), 'rb') as table:
            self.assertEqual(table.read(6), b'SIMPLE')
        searched = run('/usr/bin/vantor-events', log)
        self.assertEqual(searched.returncode, 0, searched.stdout)

    def check_a_collector_run(self):
        """The installed collector as its unit runs it: the package's user, no other group, on a
        broker of the test's; a stop signal ends it with status 0."""
        with tempfile.TemporaryDirectory() as directory:
            os.chmod(directory, 0o755)
            archive = os.path.join(directory, 'archive')
            os.mkdir(archive)
            os.chown(archive, *ids('vantor'))
            broker = Broker(os.path.join(directory, 'broker'))
            broker.start()
            try:
                collect = Speaker(['setpriv', '--reuid=vantor', '--regid=vantor', '--clear-groups',
                                   '/usr/bin/vantor-collect', '--broker', broker.url(), archive],
                                  env={'PATH': '/usr/bin:/bin', 'TZ': 'UTC'})
                try:
                    collect.wait_for_said('vantor-collect: archiving vantor/+/readings')
                finally:
                    status = collect.end()
            finally:
                broker.end()
            self.assertEqual(status, 0, collect.said)


if __name__ == '__main__':
    unittest.main()
