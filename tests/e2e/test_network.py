"""The network: stations publish their logs through a broker of the test's own, vantor-collect writes
them in one archive, and whatever happens to the broker, the archive or a station on the way, the
archive ends byte for byte as the stations' logs."""
import json
import math
import os
import re
import signal
import subprocess
import tempfile
import urllib.error
import unittest
import urllib.request

from broker import COLLECT, Broker, collector
from station import PATIENCE, PROGRAM, Station, StationTest, poll, wait_for

PUBLISHING = 'vantor: publishing to the broker at '
FLUSH_LIBRARY = os.environ.get('VANTOR_FLUSH_LIBRARY', '')
# The archive's lock for the collector's session (the client id vantor-collect).
LOCK = '.vantor-collect-vantor-collect.lock'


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



def publish(broker, data, file='flux.log', offset=None, station='t1', topic=None, login=()):
    """One message at QoS 1 with the broker's own client, as a station would send it (or not); the
    client's status and what it said."""
    command = ['mosquitto_pub', '-p', str(broker.port), '-h', '127.0.0.1', '-V', '5', '-q', '1', '-t',
               topic or 'vantor/%s/readings' % station, '-s', '-D', 'publish', 'user-property', 'file', file]
    if offset is not None:
        command += ['-D', 'publish', 'user-property', 'offset', str(offset)]
    done = subprocess.run(command + list(login), input=data, capture_output=True, timeout=PATIENCE)
    return done.returncode, (done.stdout + done.stderr).decode(errors='replace')


def ended_pid():
    """The pid of a process that has ended (and names nobody for the moment of a test)."""
    process = subprocess.Popen(['true'])
    process.wait()
    return process.pid


def station_environment(folder, indicator, network):
    """A headless station's settings, its indicator and broker in its description's file."""
    path = os.path.join(folder, 'station.toml')
    with open(path, 'w') as description:
        description.write('indicator = "%s"\n[network]\n' % indicator)
        description.write(''.join('%s = "%s"\n' % item for item in network.items()))
    return {'VANTOR_SCREEN': 'none', 'VANTOR_INTERVAL': '100', 'VANTOR_STATION': path}


def simulated_day(seed, date='2026-12-21'):
    """A day of log lines with the seed's bursts, the sun's passage at 3.5 W."""
    made = subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                                        'simulated-day'), '--seed', str(seed), '--longitude', '-3.5', date],
                          capture_output=True, check=True, timeout=PATIENCE)
    return made.stdout


def with_interference(lines, start_seconds, length=300):
    """The day's lines with a local burst-like stretch (a rise and a decay) from the UT second given."""
    changed = []
    for line in lines.decode().splitlines():
        fields = line.split()
        if len(fields) == 3:
            hours, minutes, seconds = (int(part) for part in fields[1].split(':')[:3])
            into = hours * 3600 + minutes * 60 + seconds - start_seconds
            if 0 <= into < length:
                fields[2] = '%03d' % min(255, int(fields[2]) + int(min(16 * into, 80 * math.exp(-(into - 5) / 60))))
            line = ' '.join(fields)
        changed.append(line)
    return ('\n'.join(changed) + '\n').encode()


def tool(name):
    return os.path.abspath(os.environ.get('VANTOR_' + name.split('-')[1].upper(),
                                          os.path.join(os.path.dirname(COLLECT), name)))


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

    def test_the_network_confirms_the_shared_bursts_and_tells_a_local_one_apart(self):
        """Three stations of one sky send a day's logs through the broker; one has a local stretch of
        interference. The collector's list, its messages and vantor-events --network on the archive
        say the same: the shared bursts confirmed by all three, the local one seen by one station only."""
        broker = self.broker()
        env = dict(os.environ, VANTOR_HTTP='127.0.0.1:0', TZ='UTC')
        collect = self.collector(broker, env=env)
        port = int(re.search(r"stations' page at http://127\.0\.0\.1:(\d+)/", collect.said).group(1))
        heard = subprocess.Popen(['mosquitto_sub', '-p', str(broker.port), '-h', '127.0.0.1', '-V', '5', '-q', '1',
                                  '-t', 'vantor/network/events'], stdout=subprocess.PIPE, text=True)
        self.addCleanup(heard.wait)
        self.addCleanup(heard.kill)
        day = simulated_day(7)
        logs = {'NET1': day, 'NET2': day, 'NET3': with_interference(day, 11 * 3600)}
        chunk = 1 << 18
        for indicator, data in logs.items():
            description = ('name = "%s dish"\nindicator = "%s"\nlatitude = 47.4\nlongitude = -3.5\n'
                           'frequency_ghz = 11.2\n' % (indicator, indicator)).encode()
            status, said = publish(broker, description, topic='vantor/%s/station' % indicator)
            self.assertEqual(status, 0, said)
            for offset in range(0, len(data), chunk):
                status, said = publish(broker, data[offset:offset + chunk], offset=offset, station=indicator)
                self.assertEqual(status, 0, said)
        wait_for(lambda: all(files_of(os.path.join(self.archive, i)).get('flux.log') == data
                             for i, data in logs.items()), what='the three logs archived')

        def listed():
            with urllib.request.urlopen('http://127.0.0.1:%d/events.json' % port, timeout=PATIENCE) as answer:
                return json.loads(answer.read())

        def summary(events):
            return [(e['status'], sorted(s['indicator'] for s in e['stations'])) for e in events]
        wait_for(lambda: listed() and all(status != 'unconfirmed' for status, _ in summary(listed()))
                 and ('one station only', ['NET3']) in summary(listed())
                 and summary(listed()).count(('confirmed', ['NET1', 'NET2', 'NET3'])) == len(listed()) - 1,
                 what='the shared bursts confirmed and the local one apart')
        events = listed()
        local = [e for e in events if e['status'] == 'one station only']
        self.assertEqual(len(local), 1, events)
        self.assertTrue(local[0]['peak_time'].startswith('2026-12-21T11:0'), local)
        self.assertEqual(local[0]['stations'][0]['frequency_ghz'], 11.2)
        # Every burst one station's log alone gives is in the list, confirmed.
        alone = subprocess.run([tool('vantor-events'), '--format', 'json', os.path.join(self.archive, 'NET1', 'flux.log')],
                               capture_output=True, text=True, env=env, timeout=PATIENCE)
        self.assertEqual(alone.returncode, 0, alone.stderr)
        bursts = [e['begin'] for e in json.loads(alone.stdout) if e['class'] == 'burst']
        confirmed = [e for e in events if e['status'] == 'confirmed']
        self.assertEqual(bursts, [e['stations'][0]['begin'] for e in confirmed])
        self.assertGreaterEqual(len(confirmed), 1)
        # The archive alone gives the same list offline, in each form.
        offline = {}
        for form in ('json', 'csv', 'report'):
            done = subprocess.run([tool('vantor-events'), '--network', self.archive, '--format', form],
                                  capture_output=True, text=True, env=env, timeout=PATIENCE)
            self.assertEqual(done.returncode, 0, done.stderr)
            offline[form] = done.stdout
        self.assertEqual(json.loads(offline['json']), events)
        self.assertEqual(offline['csv'].count('\n'), 1 + sum(len(e['stations']) for e in events))
        self.assertIn('one station only 1\n      NET3  11200 ', offline['report'])
        # Each final event was published once found.
        wanted = {(e['status'], e['stations'][0]['begin']) for e in events}

        def told():
            return {(m['status'], m['stations'][0]['begin']) for m in map(json.loads, heard_lines)}
        heard_lines = []
        os.set_blocking(heard.stdout.fileno(), False)

        def all_told():
            heard_lines.extend(line for line in iter(heard.stdout.readline, '') if line.strip())
            return wanted <= told()
        wait_for(all_told, what='every network event published')
        with urllib.request.urlopen('http://127.0.0.1:%d/' % port, timeout=PATIENCE) as answer:
            page = answer.read().decode()
        for words in ('NET1 dish', '11.2 GHz', '47.40, -3.50', 'one station only', 'confirmed'):
            self.assertIn(words, page)
        self.assertEqual(collect.end(), 0, collect.said)

    def test_help_version_and_a_command_line_not_understood_as_the_other_tools(self):
        """--help and --version on standard output with status 0; a command line not understood in one
        line on standard error with status 1, and nothing archived."""
        station_version = subprocess.run([os.path.abspath(PROGRAM), '--version'], capture_output=True, text=True,
                                         timeout=PATIENCE).stdout
        usage = ' (usage: vantor-collect --broker URL '
        cases = [
            (['--help'], 0, 'usage: vantor-collect --broker URL '),
            (['--version'], 0, station_version.replace('vantor ', 'vantor-collect ', 1)),
            (['--bogus', '--broker', 'mqtt://127.0.0.1', self.archive], 1,
             'vantor-collect: unknown option --bogus' + usage),
            (['--broker'], 1, 'vantor-collect: --broker needs a value' + usage),
            ([self.archive], 1, 'vantor-collect: no broker given: --broker URL' + usage),
            (['--broker', 'mqtt://127.0.0.1'], 1, 'vantor-collect: no archive folder given: DIR' + usage),
        ]
        for args, status, begins in cases:
            with self.subTest(args=args):
                result = subprocess.run([os.path.abspath(COLLECT)] + args, capture_output=True, text=True,
                                        timeout=PATIENCE)
                self.assertEqual(result.returncode, status, result.stderr)
                said, silent = (result.stdout, result.stderr) if status == 0 else (result.stderr, result.stdout)
                self.assertTrue(said.startswith(begins), said)
                self.assertEqual(silent, '')
                if status:
                    self.assertEqual(len(said.splitlines()), 1, said)
        self.assertEqual(os.listdir(self.archive), [])

    def test_a_message_twice_or_out_of_order_is_written_once_in_place(self):
        broker = self.broker()
        collect = self.collector(broker)
        lines = [b'2026-06-21 12:00:00:%02d 1%02d\n' % (n, n) for n in range(3)]

        def publish_line(data, **where):
            status, said = publish(broker, data, **where)
            self.assertEqual(status, 0, said)
        # The second line first, the first, the second again, both at once, the third.
        publish_line(lines[1], offset=27)
        publish_line(lines[0], offset=0)
        publish_line(lines[1], offset=27)
        publish_line(lines[0] + lines[1], offset=0)
        publish_line(lines[2], offset=54)
        # None of these can be placed: each is said and dropped.
        publish_line(lines[0], file='../flux.log', offset=0)
        publish_line(lines[0], file='.flux.log', offset=0)
        publish_line(lines[0], offset=-1)
        publish_line(lines[0])
        publish_line(lines[0], offset=0, station='..')
        collect.wait_for_said('dropped it', 5)
        wait_for(lambda: files_of(self.archive).get('flux.log') == b''.join(lines), what='the three lines in place')
        self.assertEqual(sorted(os.listdir(self.archive)), [LOCK, 't1'])
        self.assertEqual(os.listdir(os.path.join(self.archive, 't1')), ['flux.log'])


    @unittest.skipUnless(os.path.exists(FLUSH_LIBRARY), 'the failing flush library is not built')
    def test_a_message_is_acknowledged_only_once_it_is_on_the_disk(self):
        """A flush that fails, and a collector killed between its flush and its acknowledgement: the
        broker delivers the message again to the collector started afresh, and it is written once.
        The archive's file is cut back to what came before, as a disk that never took the message
        would leave it, so that only a message never acknowledged comes back."""
        first, second = b'2026-06-21 12:00:00:00 100\n', b'2026-06-21 12:00:00:10 101\n'
        broker = self.broker()
        for mode in ('fail', 'kill'):
            with self.subTest(mode=mode):
                gate = os.path.join(self.workdir, 'gate-' + mode)
                env = dict(os.environ, LD_PRELOAD=FLUSH_LIBRARY, VANTOR_TEST_FLUSH='%s:%s' % (mode, gate))
                collect = self.collector(broker, env=env)
                archived = os.path.join(self.archive, mode, 'flux.log')
                self.assertEqual(publish(broker, first, offset=0, station=mode)[0], 0)
                wait_for(lambda: files_of(os.path.dirname(archived)).get('flux.log') == first, what='the first line')
                open(gate, 'w').close()
                self.assertEqual(publish(broker, second, offset=len(first), station=mode)[0], 0)
                wait_for(lambda: os.path.exists(gate + '.hit'), what='the flush reached')
                if mode == 'fail':
                    collect.wait_for_said('nothing is acknowledged until it can be written')
                    collect.end(signal.SIGKILL)
                else:
                    wait_for(lambda: collect.process.poll() is not None, what='the collector killed')
                    self.assertEqual(collect.process.returncode, -signal.SIGKILL)
                os.remove(gate)
                os.truncate(archived, len(first))
                collect = self.collector(broker)
                wait_for(lambda: files_of(os.path.dirname(archived)).get('flux.log') == first + second,
                         what='the second line delivered again')
                self.assertEqual(os.listdir(os.path.dirname(archived)), ['flux.log'])
                collect.end()

    def test_hostile_messages_are_refused_and_said_and_the_archive_stays_the_stations(self):
        """Whatever a client sends on a station's topic, the collector says it in one line, the
        topic and file name cut short, goes on, and the archive ends as the station's logs; a file
        planted in the archive (a sparse file of 512 GiB) costs its readers what it holds."""
        broker = self.broker()
        env = dict(os.environ, VANTOR_HTTP='127.0.0.1:0')
        collect = self.collector(broker, '--largest-hole', '1', env=env)
        port = int(re.search(r"stations' page at http://127\.0\.0\.1:(\d+)/", collect.said).group(1))
        collect.wait_for_said('a client without a login may publish on the stations\' topics')
        # A cursor's temporary file left by a station killed while saving it.
        folder = os.path.join(self.workdir, 'H1')
        os.makedirs(folder)
        stray = os.path.join(folder, '.vantor-network.cursor-%d-0' % ended_pid())
        with open(stray, 'w') as out:
            out.write('vantor cursor 1\n0\n\nflux.log\n')
        station = self.station('H1', 'flux.log', {'broker': broker.url()})
        station.wait_for_said(PUBLISHING)
        self.assertFalse(os.path.exists(stray), 'the stray cursor file left')
        wait_for(lambda: lines_in(os.path.join(self.archive, 'H1')) >= 5, what='H1 archived')

        line = b'2026-06-21 12:00:00:00 100\n'
        long_name = 'f' * 5000
        hostile = [
            ({'offset': 1 << 39}, 'MiB past the'),                 # a sparse file of 512 GiB
            ({'offset': 2 << 20}, 'MiB past the'),                 # a hole past --largest-hole 1
            ({'offset': 1 << 41}, 'that can be archived'),         # past any log's length
            ({'offset': -1}, 'that can be archived'),
            ({'offset': '12abc'}, 'that can be archived'),
            ({'offset': '0x10'}, 'that can be archived'),
            ({}, 'that can be archived'),                         # no offset at all
            ({'offset': 0, 'file': long_name}, 'that can be archived'),
            ({'offset': 0, 'topic': 'vantor/%s/readings' % ('x' * 5000)}, 'that can be archived'),
        ]
        for where, _ in hostile:
            status, said = publish(broker, line, **dict({'station': 'H1'}, **where))
            self.assertEqual(status, 0, said)
        collect.wait_for_said('dropped it', len(hostile))
        dropped = [said for said in collect.said.splitlines() if 'dropped it' in said]
        for (where, words), said in zip(hostile, dropped):
            with self.subTest(where=str(where)[:60]):
                self.assertIn(words, said)
                self.assertLess(len(said), 400, 'a topic or name echoed whole')
        self.assertIn('x' * 70 + '...', dropped[-1])
        self.assertIn('f' * 70 + '...', dropped[-2])

        # Planted by hand: a sparse file of 512 GiB, written today, a reading at either end.
        planted = os.path.join(self.archive, 'H1', 'planted.log')
        with open(planted, 'wb') as out:
            out.write(line)
            out.seek(1 << 39)
            out.write(line.replace(b':00:00 ', b':00:01 '))
        today = json.loads(urllib.request.urlopen('http://127.0.0.1:%d/stations.json' % port,
                                                  timeout=PATIENCE).read())[0]['plot']
        with urllib.request.urlopen('http://127.0.0.1:%d%s' % (port, today), timeout=PATIENCE) as answer:
            self.assertEqual((answer.status, answer.read()[:4]), (200, b'\x89PNG'))
        for tool in ('VANTOR_EVENTS', 'VANTOR_PLOT'):
            program = os.environ.get(tool, os.path.join(os.path.dirname(COLLECT), tool.lower().replace('_', '-')))
            tool_run = subprocess.run([os.path.abspath(program), planted], capture_output=True, text=True,
                                      timeout=PATIENCE, cwd=self.workdir)
            self.assertEqual(tool_run.returncode, 0, tool_run.stderr)
        self.assertIsNone(collect.process.poll(), collect.said)

        self.end_stations({'H1': station})
        self.archive_equals_logs(['H1'])
        self.assertEqual(collect.end(), 0, collect.said)

    def test_an_archive_restored_from_an_older_copy_is_filled_again(self):
        """The station's next message would leave a hole past the archive's copy: refused, and told,
        the station sends again from where the copy ends."""
        broker = self.broker()
        collect = self.collector(broker, '--largest-hole', '0')
        station = self.station('R1', 'flux.log', {'broker': broker.url()})
        station.wait_for_said(PUBLISHING)
        archived = os.path.join(self.archive, 'R1', 'flux.log')
        wait_for(lambda: lines_in(os.path.join(self.archive, 'R1')) >= 20, what='R1 archived')
        collect.end()
        with open(archived, 'r+b') as copy:
            copy.truncate(copy.read().index(b'\n', 270) + 1)
        self.grown([os.path.join(self.workdir, 'R1')], 10)
        collect = self.collector(broker, '--largest-hole', '0')
        collect.wait_for_said('past the')
        station.wait_for_said('the archive lacks flux.log from byte')
        self.end_stations({'R1': station})
        self.archive_equals_logs(['R1'])
        self.assertEqual(collect.end(), 0, collect.said)

    def test_each_station_is_known_to_the_archive_by_its_description(self):
        """The station's description, without its login, in the archive beside its logs as a
        station's file that the tools read; a changed one replaces it, and what is no description
        of that station is said and dropped."""
        broker = self.broker()
        collect = self.collector(broker)
        folder = os.path.join(self.workdir, 'DESC1')
        os.makedirs(folder)
        password = self.write('shed.pw', 'secret-word\n')
        os.chmod(password, 0o600)
        described = os.path.join(folder, 'station.toml')

        def start(name):
            with open(described, 'w') as out:
                out.write('name = "%s"\nindicator = "DESC1"\nlatitude = 47.37\nlongitude = 8.55\naltitude = 410\n'
                          'frequency_ghz = 11.2\n[[calibration]]\ndate = 2026-06-20\nsky = 10\nsun = 200\n'
                          'flux_sfu = 120\n[network]\nbroker = "%s"\nuser = "shed"\npassword_file = "%s"\n'
                          % (name, broker.url(), password))
            station = Station(folder, None, ['640x480', 'flux.log', 'nowarning'], 'sim',
                              {'VANTOR_SCREEN': 'none', 'VANTOR_INTERVAL': '100', 'VANTOR_STATION': described})
            self.addCleanup(station.stop)
            station.wait_for_said(PUBLISHING)
            return station
        kept = os.path.join(self.archive, 'DESC1', 'station.toml')

        def kept_text():
            try:
                with open(kept) as text:
                    return text.read()
            except FileNotFoundError:
                return ''
        station = start('Shed dish')
        wait_for(lambda: 'Shed dish' in kept_text(), what="the station's description in the archive")
        for secret in ('[network]', 'password', 'secret-word', 'shed.pw', 'broker', 'user'):
            self.assertNotIn(secret, kept_text())
        self.end_stations({'DESC1': station})
        station = start('Roof dish')
        wait_for(lambda: 'Roof dish' in kept_text(), what='the changed description in its place')
        wait_for(lambda: lines_in(os.path.join(self.archive, 'DESC1')) >= 5, what='DESC1 archived')
        checked = subprocess.run([os.path.abspath(os.environ.get('VANTOR_EVENTS', os.path.join(
            os.path.dirname(COLLECT), 'vantor-events'))), '--station-file', kept,
            os.path.join(self.archive, 'DESC1', 'flux.log')], capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(checked.returncode, 0, checked.stderr)

        hostile = [
            ('vantor/DESC1/station', b'name = [unclosed\n', 'not TOML'),
            ('vantor/DESC1/station', b'latitude = 95\nlongitude = 8\n', 'latitude: give degrees north'),
            ('vantor/OTHER/station', b'indicator = "DESC1"\n', 'its indicator DESC1 is not the topic\'s'),
            ('vantor/DESC1/readings', b'name = "forged"\n', 'that can be archived (file "station.toml")'),
        ]
        for topic, data, _ in hostile:
            status, said = publish(broker, data, file='station.toml', offset=0, topic=topic)
            self.assertEqual(status, 0, said)
        collect.wait_for_said('dropped it', len(hostile))
        dropped = [said for said in collect.said.splitlines() if 'dropped it' in said]
        for (topic, _, words), said in zip(hostile, dropped):
            self.assertIn(topic, said)
            self.assertIn(words, said)
        self.assertIn('Roof dish', kept_text())
        self.assertFalse(os.path.exists(os.path.join(self.archive, 'OTHER', 'station.toml')))
        self.end_stations({'DESC1': station})
        self.archive_equals_logs(['DESC1'])
        self.assertEqual(collect.end(), 0, collect.said)

    def test_a_second_collector_is_refused_and_a_session_taken_over_said(self):
        broker = self.broker()
        first = self.collector(broker)
        second = subprocess.run([os.path.abspath(COLLECT), '--broker', broker.url(), self.archive],
                                capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(second.returncode, 1, second.stderr)
        self.assertEqual(len(second.stderr.splitlines()), 1, second.stderr)
        self.assertIn('vantor-collect: the archive %s is written already by another vantor-collect' % self.archive,
                      second.stderr)
        self.assertIn('(pid %d)' % first.process.pid, second.stderr)
        # The same session from another archive: the broker hands it from one to the other.
        other = os.path.join(self.workdir, 'other')
        os.mkdir(other)
        rival = collector(broker, other)
        self.addCleanup(rival.end, signal.SIGKILL)
        taken = 'keeps giving the session vantor-collect to another client with the same client id'
        first.wait_for_said(taken)
        rival.wait_for_said(taken)
        self.assertEqual(rival.end(), 0, rival.said)
        # Said once, and once the fight is over, archiving again.
        first.wait_for_said('vantor-collect: archiving', first.said.count('vantor-collect: archiving') + 1)
        self.assertEqual(first.said.count(taken), 1, first.said)
        self.assertEqual(first.end(), 0, first.said)
    def test_with_the_acl_nobody_writes_a_stations_topics_but_the_station(self):
        """Each station logged in as itself, allowed its own topics alone: a forged offset 0 on
        another station's readings is refused by the broker, a station publishing under another's
        indicator says the refusal, and the collector has no warning to give."""
        logins = os.path.join(self.workdir, 'logins')
        for user, password in (('archive', 'archived'), ('st1', 'one'), ('st2', 'two')):
            subprocess.run(['mosquitto_passwd', '-b'] + (['-c'] if user == 'archive' else []) + [logins, user, password],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        acl = self.write('acl', 'user archive\ntopic read vantor/#\ntopic write vantor/+/archived\n'
                                'user st1\ntopic readwrite vantor/ST1/#\nuser st2\ntopic readwrite vantor/ST2/#\n')
        broker = self.broker('allow_anonymous false\npassword_file %s\nacl_file %s\n' % (logins, acl))

        def password_file(user, password):
            path = self.write(user + '.pw', password + '\n')
            os.chmod(path, 0o600)
            return path
        collect = self.collector(broker, '--user', 'archive', '--password-file', password_file('archive', 'archived'))
        honest = self.station('ST1', 'flux.log', {'broker': broker.url(), 'user': 'st1',
                                                  'password_file': password_file('st1', 'one')})
        forger_folder = tempfile.mkdtemp(dir=self.workdir)
        forger = Station(forger_folder, None, ['640x480', 'flux.log', 'nowarning'], 'sim',
                         station_environment(forger_folder, 'ST1', {'broker': broker.url(), 'user': 'st2',
                                                                    'password_file': password_file('st2', 'two')}))
        self.addCleanup(forger.stop)
        honest.wait_for_said(PUBLISHING)
        refusal = 'the broker refused the station\'s messages on vantor/ST1/ (Not authorized)'
        forger.wait_for_said(refusal)
        wait_for(lambda: lines_in(os.path.join(self.archive, 'ST1')) >= 5, what='ST1 archived')

        forged = b'2026-06-21 12:00:00:00 255\n'
        for login, answer in ((['-u', 'st2', '-P', 'two'], 'Publish 1 failed: Not authorized'),
                              ([], 'Connection error: Not authorized')):
            status, said = publish(broker, forged, offset=0, station='ST1', login=login)
            self.assertIn(answer, said)
        folders = [os.path.join(self.workdir, 'ST1'), forger_folder]
        self.grown(folders, 10)
        self.end_stations({'ST1': honest, 'forger': forger})
        self.assertEqual(forger.stderr.count(refusal), 1, forger.stderr)
        self.archive_equals_logs(['ST1'])
        self.assertNotIn('a client without a login may publish', collect.said)
        self.assertEqual(collect.end(), 0, collect.said)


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
        self.assertEqual(sorted(os.listdir(archive)), [LOCK, 'GOOD'])
