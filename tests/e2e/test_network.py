"""The network: stations publish their logs through a broker of the test's own, vantor-collect writes
them in one archive, and whatever happens to the broker, the archive or a station on the way, the
archive ends byte for byte as the stations' logs."""
import json
import os
import re
import signal
import subprocess
import tempfile
import urllib.error
import urllib.request

from broker import Broker, collector
from station import PATIENCE, Station, StationTest, poll, wait_for

PUBLISHING = 'vantor: publishing to the broker at '


def files_of(directory):
    """The log files of a station's folder (or an archive's), by name, with their bytes. An empty
    one (a file a second begun as the station stops) has nothing to publish."""
    found = {}
    for folder, _, names in os.walk(directory):
        for name in names:
            if name.startswith('flux'):
                with open(os.path.join(folder, name), 'rb') as log:
                    found[name] = log.read()
    return {name: data for name, data in found.items() if data}


def lines_in(directory):
    return sum(data.count(b'\n') for data in files_of(directory).values())



def station_environment(folder, indicator, network):
    """A headless station's settings, its indicator and broker in its description's file."""
    path = os.path.join(folder, 'station.toml')
    with open(path, 'w') as description:
        description.write('indicator = "%s"\n[network]\n' % indicator)
        description.write(''.join('%s = "%s"\n' % item for item in network.items()))
    return {'VANTOR_SCREEN': 'none', 'VANTOR_INTERVAL': '100', 'VANTOR_STATION': path}

class Network(StationTest):
    needs_x = False

    def setUp(self):
        super().setUp()
        self.archive = os.path.join(self.workdir, 'archive')
        os.mkdir(self.archive)

    def broker(self, settings=''):
        broker = Broker(os.path.join(self.workdir, 'broker'), settings)
        self.addCleanup(broker.end, signal.SIGKILL)
        broker.start()
        return broker

    def collector(self, broker, *options, scheme='mqtt', env=None):
        collect = collector(broker, self.archive, *options, scheme=scheme, env=env)
        self.addCleanup(collect.end, signal.SIGKILL)
        return collect

    def station(self, indicator, log_name, network):
        folder = os.path.join(self.workdir, indicator)
        os.makedirs(os.path.join(folder, 'logs'), exist_ok=True)
        station = Station(folder, None, ['640x480', log_name, 'nowarning'], 'sim',
                          station_environment(folder, indicator, network))
        self.addCleanup(station.stop)
        return station

    def grown(self, folders, lines):
        """Waits until each station's logs have this many more lines."""
        start = {folder: lines_in(folder) for folder in folders}
        wait_for(lambda: all(lines_in(folder) >= start[folder] + lines for folder in folders),
                 what='%d more lines logged' % lines)

    def test_the_archive_ends_as_the_stations_logs_through_every_outage(self):
        broker = self.broker()
        collect = self.collector(broker)
        # A file a second, one file, and a file a day in a folder of its own.
        names = {'S1': 'flux-%H%M%S.log', 'S2': 'flux.log', 'S3': 'logs/flux-%Y-%m-%d.log'}
        network = {'broker': broker.url()}
        stations = {indicator: self.station(indicator, name, network) for indicator, name in names.items()}
        folders = [os.path.join(self.workdir, indicator) for indicator in names]
        for station in stations.values():
            station.wait_for_said(PUBLISHING)
        wait_for(lambda: all(lines_in(os.path.join(self.archive, indicator)) >= 5 for indicator in names),
                 what='every station in the archive')

        broker.end(signal.SIGKILL)
        self.grown(folders, 10)
        broker.start()
        for station in stations.values():
            station.wait_for_said(PUBLISHING, 2)

        broker.end(signal.SIGTERM)
        self.grown(folders, 30)
        broker.start()
        for station in stations.values():
            station.wait_for_said(PUBLISHING, 3)

        collect.end(signal.SIGKILL)
        self.grown(folders, 10)
        collect = self.collector(broker)

        stations['S2'].process.send_signal(signal.SIGKILL)
        stations['S2'].process.wait()
        self.grown(folders[:1] + folders[2:], 5)
        stations['S2'] = self.station('S2', names['S2'], network)
        stations['S2'].wait_for_said(PUBLISHING)
        self.grown(folders, 10)

        self.end_stations(stations)
        self.archive_equals_logs(names)
        self.assertGreater(len(files_of(folders[0])), 3, 'a file a second')
        self.assertEqual(collect.end(), 0, collect.said)

    def end_stations(self, stations):
        for station in stations.values():
            station.process.send_signal(signal.SIGTERM)
            status, _, stderr = station.finish()
            self.assertEqual(status, 0, stderr)

    def archive_equals_logs(self, indicators):
        for indicator in indicators:
            logged = files_of(os.path.join(self.workdir, indicator))
            archived = os.path.join(self.archive, indicator)
            if not poll(lambda: files_of(archived) == logged, PATIENCE):
                kept = files_of(archived)
                self.fail("%s's logs and the archive's differ: %r" % (indicator, {
                    name: (len(logged.get(name, b'')), len(kept.get(name, b'')))
                    for name in set(logged) | set(kept) if logged.get(name) != kept.get(name)}))

    def test_what_the_broker_acknowledged_and_lost_is_sent_again(self):
        broker = self.broker()
        collect = self.collector(broker)
        network = {'broker': broker.url()}
        names = {'L1': 'flux.log', 'L2': 'flux-%H%M%S.log'}
        stations = {indicator: self.station(indicator, name, network) for indicator, name in names.items()}
        folders = [os.path.join(self.workdir, indicator) for indicator in names]
        for station in stations.values():
            station.wait_for_said(PUBLISHING)
        wait_for(lambda: all(lines_in(os.path.join(self.archive, i)) >= 5 for i in names), what='both archived')
        # Acknowledged to the stations and queued for the archive, then gone with the broker's file.
        collect.end(signal.SIGKILL)
        self.grown(folders, 20)
        broker.end(signal.SIGKILL)
        broker.forget()
        broker.start()
        for station in stations.values():
            station.wait_for_said(PUBLISHING, 2)
        self.grown(folders, 5)
        self.collector(broker)
        for station in stations.values():
            station.wait_for_said('the archive lacks')
        self.grown(folders, 10)
        self.end_stations(stations)
        self.archive_equals_logs(names)

    def test_the_stations_page_tells_each_stations_state(self):
        broker = self.broker()
        env = dict(os.environ, VANTOR_HTTP='127.0.0.1:0')
        collect = self.collector(broker, env=env)
        port = int(re.search(r"stations' page at http://127\.0\.0\.1:(\d+)/", collect.said).group(1))
        network = {'broker': broker.url()}
        stations = {indicator: self.station(indicator, 'flux.log', network) for indicator in ('W1', 'W2', 'W3')}
        for station in stations.values():
            station.wait_for_said(PUBLISHING)
        stations['W2'].process.send_signal(signal.SIGKILL)
        stations['W2'].process.wait()

        def get(path):
            try:
                with urllib.request.urlopen('http://127.0.0.1:%d%s' % (port, path), timeout=PATIENCE) as answer:
                    return answer.status, answer.headers['Content-Type'], answer.read()
            except urllib.error.HTTPError as refused:
                return refused.code, refused.headers['Content-Type'], refused.read()

        def told():
            return {s['indicator']: s for s in json.loads(get('/stations.json')[2])}
        wait_for(lambda: [told().get(i, {}).get('state') for i in ('W1', 'W2', 'W3')] == ['running', 'offline',
                                                                                         'running']
                 and all('newest' in told()[i] and told()[i]['archived'] for i in ('W1', 'W3')),
                 what='two running, W2 offline and the running ones\' logs archived')
        station = told()['W1']
        self.assertLess(station['age'], 60)
        self.assertEqual(station['archived'][0]['file'], 'flux.log')
        status, kind, page = get('/')
        self.assertEqual((status, kind), (200, 'text/html; charset=utf-8'))
        self.assertIn(b'W2', page)
        status, kind, png = get(station['plot'])
        self.assertEqual((status, kind, png[:8]), (200, 'image/png', b'\x89PNG\r\n\x1a\n'))
        for wrong in ('/plot/../W1/2026-01-01.png', '/plot/W1/..%2f..%2fetc.png', '/plot/.W1/2026-01-01.png',
                      '/plot/W9/2026-01-01.png', '/nothing'):
            self.assertEqual(get(wrong)[0], 404, wrong)
        self.assertEqual(collect.end(), 0, collect.said)

    def test_a_message_twice_or_out_of_order_is_written_once_in_place(self):
        broker = self.broker()
        collect = self.collector(broker)
        lines = [b'2026-06-21 12:00:00:%02d 1%02d\n' % (n, n) for n in range(3)]

        def publish(data, file='flux.log', offset=None, station='t1'):
            command = ['mosquitto_pub', '-p', str(broker.port), '-h', '127.0.0.1', '-V', '5', '-q', '1',
                       '-t', 'vantor/%s/readings' % station, '-s', '-D', 'publish', 'user-property', 'file', file]
            if offset is not None:
                command += ['-D', 'publish', 'user-property', 'offset', str(offset)]
            subprocess.run(command, input=data, check=True)
        # The second line first, the first, the second again, both at once, the third.
        publish(lines[1], offset=27)
        publish(lines[0], offset=0)
        publish(lines[1], offset=27)
        publish(lines[0] + lines[1], offset=0)
        publish(lines[2], offset=54)
        # None of these can be placed: each is said and dropped.
        publish(lines[0], file='../flux.log', offset=0)
        publish(lines[0], file='.flux.log', offset=0)
        publish(lines[0], offset=-1)
        publish(lines[0])
        publish(lines[0], offset=0, station='..')
        collect.wait_for_said('dropped it', 5)
        wait_for(lambda: files_of(self.archive).get('flux.log') == b''.join(lines), what='the three lines in place')
        self.assertEqual(os.listdir(self.archive), ['t1'])
        self.assertEqual(os.listdir(os.path.join(self.archive, 't1')), ['flux.log'])


class NetworkRefusals(StationTest):
    """Over TLS with logins: what cannot connect says so in one line and the station logs on."""
    needs_x = False

    def openssl(self, *arguments):
        subprocess.run(['openssl'] + list(arguments), cwd=self.workdir, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def authority(self, name):
        self.openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', name + '.key', '-out', name + '.crt',
                     '-subj', '/CN=' + name, '-days', '2')
        return os.path.join(self.workdir, name + '.crt')

    def broker_certificate(self):
        with open(os.path.join(self.workdir, 'san'), 'w') as out:
            out.write('subjectAltName=IP:127.0.0.1\n')
        self.openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'broker.key', '-out', 'broker.csr',
                     '-subj', '/CN=127.0.0.1')
        self.openssl('x509', '-req', '-in', 'broker.csr', '-CA', 'ca.crt', '-CAkey', 'ca.key', '-CAcreateserial',
                     '-out', 'broker.crt', '-days', '2', '-extfile', 'san')

    def password_file(self, name, password, mode):
        path = self.write(name, password + '\n')
        os.chmod(path, mode)
        return path

    def test_a_readable_password_file_a_wrong_authority_and_a_refused_login(self):
        authority = self.authority('ca')
        other = self.authority('other')
        self.broker_certificate()
        logins = os.path.join(self.workdir, 'logins')
        for user, password in (('shed1', 'right'), ('archive', 'archived')):
            subprocess.run(['mosquitto_passwd', '-b'] + (['-c'] if user == 'shed1' else []) + [logins, user, password],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        broker = Broker(os.path.join(self.workdir, 'broker'),
                        'allow_anonymous false\npassword_file %s\ncafile %s\ncertfile %s\nkeyfile %s\n'
                        % (logins, authority, self.workdir + '/broker.crt', self.workdir + '/broker.key'))
        self.addCleanup(broker.end, signal.SIGKILL)
        broker.start()
        archive = os.path.join(self.workdir, 'archive')
        os.mkdir(archive)
        collect = collector(broker, archive, '--user', 'archive', '--password-file',
                            self.password_file('archive.pw', 'archived', 0o600), '--ca-file', authority,
                            scheme='mqtts')
        self.addCleanup(collect.end, signal.SIGKILL)

        right = self.password_file('right.pw', 'right', 0o600)
        cases = {
            'GOOD': (right, authority, PUBLISHING),
            'READ': (self.password_file('readable.pw', 'right', 0o644), authority, 'can be read by others'),
            'CA': (right, other, 'certificate verify failed'),
            'WRONG': (self.password_file('wrong.pw', 'wrong', 0o600), authority, 'refused the connection'),
        }
        stations = {}
        for indicator, (password, ca, _) in cases.items():
            folder = tempfile.mkdtemp(dir=self.workdir)
            env = station_environment(folder, indicator, {'broker': broker.url('mqtts'), 'user': 'shed1',
                                                          'password_file': password, 'ca_file': ca})
            stations[indicator] = Station(folder, None, ['640x480', 'flux.log', 'nowarning'], 'sim', env)
            self.addCleanup(stations[indicator].stop)
        for indicator, (_, _, said) in cases.items():
            stations[indicator].wait_for_said(said)
        # Long enough for a few attempts again: still the one line, and the station logs on.
        folders = [station.workdir for station in stations.values()]
        start = {folder: lines_in(folder) for folder in folders}
        wait_for(lambda: all(lines_in(folder) >= start[folder] + 30 for folder in folders), what='30 more lines')
        wait_for(lambda: lines_in(os.path.join(archive, 'GOOD')) >= 10, what='the good station archived')
        for indicator, (_, _, said) in cases.items():
            station = stations[indicator]
            station.process.send_signal(signal.SIGTERM)
            status, _, stderr = station.finish()
            self.assertEqual(status, 0, stderr)
            self.assertEqual(len(stderr.splitlines()), 1, stderr)
            self.assertIn(said, stderr)
        self.assertEqual(sorted(os.listdir(archive)), ['GOOD'])
