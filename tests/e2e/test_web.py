"""The web view as its users meet it: a script following the event stream against the log, the page in
a real browser, clients that misbehave while the station samples and takes keys, a log fetched in
pieces, and the settings that start it."""
import http.client
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from board import TcpBoard
from station import PROGRAM, StationTest, wait_for
from test_flux_log import parse
from test_plot import EVENTS, burst_log

SERVING = re.compile(r'^vantor: the web view is at http://127\.0\.0\.1:(\d+)/$')
LOG_LINE = re.compile(r'^(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d):(\d\d) (\d{3})$')
# Generous: CI is a busy machine with several stations and browsers at once.
PATIENCE = 90


def sample_lines(path):
    try:
        with open(path) as log:
            return [line for line in log.read().split('\n')[:-1] if LOG_LINE.match(line)]
    except FileNotFoundError:
        return []


def as_log_line(reading):
    """A reading of the stream written as the log writes it: '2026-12-23 10:15:03:27 131'."""
    time_text = reading['time']
    return '%s %s:%s %03d' % (time_text[:10], time_text[11:19], time_text[20:22], reading['flux'])


def raw_exchange(port, request, timeout=30):
    """Sends the bytes as they are (no client tidies the path) and returns the status and the answer."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as connection:
        connection.sendall(request)
        answer = b''
        while True:
            try:
                chunk = connection.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            answer += chunk
    match = re.match(rb'HTTP/1\.[01] (\d{3})', answer)
    return (int(match.group(1)) if match else None), answer


def fetch(port, path, headers=None):
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=PATIENCE)
    try:
        connection.request('GET', path, headers=headers or {})
        answer = connection.getresponse()
        return answer.status, dict((k.lower(), v) for k, v in answer.getheaders()), answer.read()
    finally:
        connection.close()


def png_size(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        return None
    return struct.unpack('>II', data[16:24])


class EventStream:
    """A script's view of /readings: readings and named events, as they come."""

    def __init__(self, port, last_id=None):
        self.connection = http.client.HTTPConnection('127.0.0.1', port, timeout=PATIENCE)
        self.connection.request('GET', '/readings', headers={'Last-Event-ID': str(last_id)} if last_id else {})
        self.answer = self.connection.getresponse()
        self.readings = []
        self.named = []

    def read_until(self, done):
        fields = {}
        while not done(self):
            line = self.answer.readline().decode()
            if not line:
                raise AssertionError('the stream ended')
            line = line.rstrip('\n')
            if line:
                name, _, value = line.partition(': ')
                fields[name] = value
                continue
            if 'data' in fields and 'event' in fields:
                self.named.append((fields['event'], fields['data']))
            elif 'data' in fields:
                reading = json.loads(fields['data'])
                assert fields.get('id') == str(reading['seq']), fields
                self.readings.append(reading)
            fields = {}

    def close(self):
        self.connection.close()


class WebStationTest(StationTest):
    """A station serving its web view on a port of its own, with a source that counts 0 to 255."""
    needs_x = False

    def counting_source(self):
        return 'file:' + self.write('counts', bytes(range(256)))

    def start_serving(self, log='flux.log', env=None, display=False, **kwargs):
        settings = {'VANTOR_HTTP': '127.0.0.1:0', 'VANTOR_INTERVAL': '100'}
        if not display:
            settings['VANTOR_SCREEN'] = 'none'
        settings.update(env or {})
        station = self.start('640x480', log, 'nowarning', source=self.counting_source(), env=settings,
                             display=display, **kwargs)
        return station, self.port_of(station)

    def browser(self, port):
        """Headless Chromium at a phone's width, on the station's page."""
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service

        options = Options()
        for argument in ('--headless', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking',
                         '--disable-component-update', '--disable-sync', '--no-first-run', '--window-size=412,900',
                         '--user-data-dir=' + tempfile.mkdtemp(dir=self.workdir)):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        browser = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        self.addCleanup(browser.quit)
        browser.set_page_load_timeout(PATIENCE)
        browser.get('http://127.0.0.1:%d/' % port)
        return browser

    def port_of(self, station):
        """The port the station says it serves on, from its first line on standard error."""
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            ready, _, _ = select.select([station.process.stderr], [], [], 1)
            if ready:
                line = station.process.stderr.readline()
                match = SERVING.match(line.rstrip('\n'))
                if match:
                    return int(match.group(1))
                if not line:
                    self.fail('the station ended: ' + station.finish()[2])
        raise AssertionError('the station did not say where it serves')


class WebView(WebStationTest):
    def test_every_logged_reading_appears_once_in_order_across_a_reconnection(self):
        station, port = self.start_serving()
        first = EventStream(port)
        first.read_until(lambda s: len(s.readings) >= 20)
        first.close()
        last_seen = first.readings[-1]['seq']
        log = station.path('flux.log')
        wait_for(lambda: len(sample_lines(log)) >= last_seen + 30, PATIENCE,
                 'readings logged while nobody listened')
        second = EventStream(port, last_id=last_seen)
        second.read_until(lambda s: len(s.readings) >= 10)
        station.process.send_signal(signal.SIGUSR1)  # F3 of a station without a screen
        second.read_until(lambda s: len(s.readings) >= 50 and any(name == 'separator' for name, _ in s.named))
        second.close()
        station.process.send_signal(signal.SIGTERM)
        self.assertEqual(station.finish()[0], 0)

        readings = first.readings + second.readings
        numbers = [r['seq'] for r in readings]
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))), 'no gap and no duplicate')
        logged = sample_lines(log)
        # With the log on from the start, the log's n-th line is the station's reading number n.
        self.assertEqual([as_log_line(r) for r in readings], logged[numbers[0] - 1:numbers[-1]])
        self.assertTrue(all(r['time'].endswith('+00:00') for r in readings), 'the zone offset of TZ=UTC')
        separator = json.loads(next(data for name, data in second.named if name == 'separator'))
        self.assertTrue(separator['logged'])
        with open(log) as text:
            self.assertIn('-----------', text.read().split('\n'), 'the separator line of the same F3')

    def test_the_status_says_until_when_the_quiet_level_is_learnt_after_the_start(self):
        station, port = self.start_serving()

        def learnt_until():
            status, _, body = fetch(port, '/status.json')
            return status == 200 and json.loads(body)
        status = wait_for(lambda: (lambda s: s and s['level_learnt_until'] and s)(learnt_until()), PATIENCE,
                          'the status to say the level is being learnt')
        self.assertGreater(status['level_learnt_until'], status['started'], 'after the start')
        station.process.send_signal(signal.SIGTERM)
        self.assertEqual(station.finish()[0], 0)

    def test_the_page_in_a_real_browser_shows_the_newest_reading_and_its_chart_grows(self):
        station, port = self.start_serving()
        browser = self.browser(port)
        shown = 'return [document.getElementById("chart").dataset.newest, ' \
                'document.getElementById("flux").textContent, document.getElementById("stamp").textContent]'
        wait_for(lambda: browser.execute_script(shown)[0] != '0', PATIENCE,
                 'the chart to draw its first readings')
        browser.execute_script('window.sameDocument = true;')
        newest, flux, stamp = browser.execute_script(shown)
        logged = wait_for(lambda: len(sample_lines(station.path('flux.log'))) >= int(newest) and
                          sample_lines(station.path('flux.log')), PATIENCE, 'the shown reading in the log')
        date, clock, hundredths, value = LOG_LINE.match(logged[int(newest) - 1]).groups()
        self.assertEqual(flux, value, 'the newest reading drawn is the one the page shows')
        self.assertEqual(stamp, '%s %s.%s UTC' % (date, clock, hundredths))
        wait_for(lambda: int(browser.execute_script(shown)[0]) >= int(newest) + 10, PATIENCE, 'the chart to grow')
        self.assertTrue(browser.execute_script('return window.sameDocument === true'), 'without a reload')
        self.assertEqual(browser.find_element('id', 'log').text, 'ON')
        self.assertEqual(browser.find_element('id', 'interval').text, '100 ms')
        self.assertRegex(browser.find_element('id', 'plot').get_attribute('href'), r'/plot/\d{4}-\d\d-\d\d\.png$')

    def test_the_bursts_of_an_earlier_run_today_are_listed_shaded_and_served_as_vantor_events_finds_them(self):
        if not shutil.which('faketime'):
            self.skipTest('faketime is not installed')
        earlier = self.write('flux-2026-12-21.log', burst_log('2026-12-21'))
        station, port = self.start_serving(log='flux-%Y-%m-%d.log', env={
            'LD_PRELOAD': '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1',
            'FAKETIME': '@2026-12-21 12:00:00', 'FAKETIME_DONT_FAKE_MONOTONIC': '1'})
        found = subprocess.run([os.path.abspath(EVENTS), '--format', 'json', earlier], capture_output=True,
                               text=True, timeout=60, env=dict(os.environ, TZ='UTC'))
        self.assertEqual(found.returncode, 0, found.stderr)
        [expected] = json.loads(found.stdout)
        # The event as vantor-events found it; the settings it names are of its output, not of the event.
        del expected['finder']
        status, headers, body = fetch(port, '/events.json?day=2026-12-21')
        self.assertEqual((status, headers['content-type']), (200, 'application/json'))
        self.assertEqual(json.loads(body), [dict(expected, running=False)])

        browser = self.browser(port)
        item = wait_for(lambda: browser.find_elements('css selector', '#bursts li'), PATIENCE, 'the list of bursts')
        self.assertEqual(item[0].text, '%s–%s: simple, peak +%d at %s' % (
            expected['begin'][11:19], expected['end'][11:19], round(expected['above']), expected['peak_time'][11:19]))
        self.assertFalse(browser.find_element('id', 'no-bursts').is_displayed())
        browser.find_element('css selector', '[data-span="6h"]').click()
        shaded = '''
            const canvas = document.getElementById('chart');
            const g = canvas.getContext('2d');
            const row = g.getImageData(0, Math.floor(canvas.height / 3), canvas.width, 1).data;
            let count = 0;
            for (let i = 0; i < row.length; i += 4)
              // The canvas is see-through: the shade's own colour, not blended with the page.
              if (row[i] === 255 && Math.abs(row[i + 1] - 190) <= 2 && Math.abs(row[i + 2] - 60) <= 2 && row[i + 3] > 0)
                count++;
            return [count, canvas.width];'''
        # 10:05 to about 10:10 of the six hours to noon: some 1.4 % of the chart's width.
        count, width = wait_for(lambda: browser.execute_script(shaded)[0] > 0 and browser.execute_script(shaded),
                                PATIENCE, 'the burst shaded on the chart')
        self.assertLess(count, width * 0.05, 'the burst alone is shaded')

    def test_the_station_file_gives_the_sun_and_sfu_and_a_bad_one_is_refused(self):
        bad = self.write('bad.toml', 'name = "Shed dish"\nlatitude = 95\n')
        refused = self.start('640x480', 'flux.log', 'nowarning', env={'VANTOR_STATION': bad, 'VANTOR_SCREEN': 'none'},
                             display=False)
        status, _, err = refused.finish()
        self.assertEqual(status, 1)
        self.assertEqual(err, 'vantor: %s:2: latitude: give degrees north, a number from -90 to 90 (VANTOR_STATION)\n'
                         % bad)
        today = time.strftime('%Y-%m-%d', time.gmtime())
        good = self.write('station.toml', 'name = "Shed dish"\nlatitude = 47.37\nlongitude = 8.55\naltitude = 410\n'
                          '[[calibration]]\ndate = 2000-01-01\nsky = 0.0\nsun = 255.0\nflux_sfu = 255.0\n')
        station, port = self.start_serving(env={'VANTOR_STATION': good})
        status = wait_for(lambda: (lambda s: s['newest'] and s)(json.loads(fetch(port, '/status.json')[2])), PATIENCE,
                          'a reading in the status')
        sun = status['sun']
        self.assertTrue(-90 <= sun['elevation_deg'] <= 90 and 0 <= sun['azimuth_deg'] < 360, sun)
        self.assertTrue(sun['transit'].startswith(today), sun)
        self.assertEqual(set(status['clock']), {'synchronised', 'error_s'})
        # The calibration makes ADU and sfu one: the newest reading in sfu is its flux.
        self.assertAlmostEqual(status['newest_sfu'], status['newest']['flux'], delta=0.05)
        browser = self.browser(port)
        sun = wait_for(lambda: browser.find_element('id', 'sun').text, PATIENCE, 'the sun on the page')
        self.assertRegex(sun, r'^-?\d+\.\d° up, azimuth \d+°, transit \d\d:\d\d')
        self.assertRegex(browser.find_element('id', 'clock').text, r'^(synchronised|not synchronised)')

    def test_a_range_request_returns_exactly_the_appended_bytes(self):
        station, port = self.start_serving()
        log = station.path('flux.log')
        wait_for(lambda: len(sample_lines(log)) >= 5, PATIENCE, 'the first lines')
        status, headers, before = fetch(port, '/logs/flux.log')
        self.assertEqual((status, headers['content-type'], headers['accept-ranges']),
                         (200, 'text/plain; charset=utf-8', 'bytes'))
        self.assertEqual(int(headers['content-length']), len(before))
        wait_for(lambda: os.path.getsize(log) >= len(before) + 10 * 27, PATIENCE, 'more lines')
        status, headers, appended = fetch(port, '/logs/flux.log', {'Range': 'bytes=%d-' % len(before)})
        with open(log, 'rb') as whole:
            now = whole.read()
        self.assertEqual(status, 206)
        self.assertEqual(now[:len(before)], before)
        self.assertEqual(appended, now[len(before):len(before) + len(appended)])
        self.assertGreaterEqual(len(appended), 10 * 27)
        self.assertEqual(headers['content-range'],
                         'bytes %d-%d/%d' % (len(before), len(before) + len(appended) - 1, len(before) + len(appended)))
        status, headers, _ = fetch(port, '/logs/flux.log', {'Range': 'bytes=%d-' % (len(now) + 10 ** 6)})
        self.assertEqual((status, headers['content-range'][:8]), (416, 'bytes */'))

    def test_the_panel_the_plot_and_the_logs_list(self):
        station, port = self.start_serving()
        wait_for(lambda: len(sample_lines(station.path('flux.log'))) >= 5, PATIENCE, 'the first lines')
        status, headers, panel = fetch(port, '/screen.png')
        self.assertEqual((status, headers['content-type'], png_size(panel)), (200, 'image/png', (640, 480)))
        self.assertEqual(fetch(port, '/screen.png')[2], panel, 'within a second every client gets the same picture')
        today = sample_lines(station.path('flux.log'))[0][:10]
        status, headers, plot = fetch(port, '/plot/%s.png' % today)
        self.assertEqual((status, png_size(plot)), (200, (1200, 600)))
        status, headers, listing = fetch(port, '/logs/')
        self.assertEqual(status, 200)
        self.assertIn(b'<a href="/logs/flux.log">flux.log</a>', listing)
        self.assertIn("default-src 'self'", headers['content-security-policy'])

    def test_settings_and_ports_that_cannot_be_had_are_refused_in_one_line(self):
        taken = socket.socket()
        taken.bind(('127.0.0.1', 0))
        taken.listen()
        self.addCleanup(taken.close)
        port = taken.getsockname()[1]
        cases = (
            ('8080x', r'^vantor: VANTOR_HTTP=8080x is not understood \(use VANTOR_HTTP=\[ADDR:\]PORT[^\n]+\)\n$'),
            ('127.0.0.1:%d' % port, r'^vantor: cannot serve the web view on 127\.0\.0\.1:%d \(the port is in use[^\n]+'
                                    r'\); choose another address or port in VANTOR_HTTP=\[ADDR:\]PORT\n$' % port),
            ('192.0.2.1:8080', r'^vantor: cannot serve the web view on 192\.0\.2\.1:8080 \(not an address of this '
                               r'computer\)[^\n]+\n$'),
        )
        for value, refusal in cases:
            with self.subTest(value):
                station = self.start('640x480', 'flux.log', 'nowarning', env={'VANTOR_SCREEN': 'none',
                                                                             'VANTOR_HTTP': value}, display=False)
                status, out, err = station.finish()
                self.assertEqual((status, out), (1, ''))
                self.assertRegex(err, refusal)
                self.assertFalse(os.path.exists(station.path('flux.log')), 'refused before anything was logged')


# Where the page's screenshots are left for a look: beside the programs that were tested.
SCREENSHOTS = os.path.join(os.path.dirname(os.path.abspath(PROGRAM)), 'page-screenshots')
PHONE, DESKTOP = (412, 900), (1280, 900)


class Health(WebStationTest):
    """The page tells the station's health in each of its states, at a phone's size and a desktop's."""

    def board_station(self, produce, log='flux.log'):
        board = TcpBoard(produce, 20)
        self.addCleanup(board.stop)
        board.start()
        station = self.start('640x480', log, 'nowarning', source='tcp:127.0.0.1:%d' % board.port,
                             env={'VANTOR_HTTP': '127.0.0.1:0', 'VANTOR_INTERVAL': '100', 'VANTOR_SCREEN': 'none'},
                             display=False)
        return board, station, self.port_of(station)

    def shown(self, browser, state):
        """What the page shows, after a screenshot at each size; the desktop's last."""
        os.makedirs(SCREENSHOTS, exist_ok=True)
        for name, size in (('phone', PHONE), ('desktop', DESKTOP)):
            browser.set_window_size(*size)
            browser.save_screenshot(os.path.join(SCREENSHOTS, '%s-%s.png' % (state, name)))
        return browser.execute_script('''
            const shown = (id) => document.getElementById(id).hidden ? null : document.getElementById(id).textContent;
            return {age: document.getElementById('age').textContent,
                    stale: document.querySelector('.flux').classList.contains('stale'),
                    source: document.getElementById('source').textContent,
                    disk: document.getElementById('disk').textContent,
                    gone: shown('gone'), pause: shown('pause'), log: shown('log-trouble'),
                    lines: shown('source-trouble'), connection: document.getElementById('connection').textContent};''')

    def test_healthy_paused_failing_and_gone(self):
        if not shutil.which('chromedriver'):
            self.skipTest('chromedriver is not installed')
        disk = self.small_disk()
        lines = lambda n: b'junk %d\n' % n if n == 3 else b'%d\n' % (100 + n % 50)
        board, station, port = self.board_station(lines, log=os.path.join(disk, 'flux.log'))
        setting = 'tcp:127.0.0.1:%d' % board.port
        browser = self.browser(port)
        wait_for(lambda: re.match(r'^\d+ s ago$', browser.find_element('id', 'age').text), PATIENCE, 'a fresh reading')
        status = json.loads(fetch(port, '/status.json')[2])
        self.assertEqual((status['source'], status['source_kind'], status['log'], status['lost_readings']),
                         (setting, 'text', 'ON', 0))
        self.assertEqual(status['ignored_lines'], {'not_a_number': 1, 'above_range': 0, 'several_numbers': 0,
                                                   'no_field': 0, 'newest': 'junk 3'})
        self.assertLess(status['age_s'], 5)
        self.assertIsNone(status['log_reason'])
        self.assertGreater(status['disk_free_bytes'], 0)
        browser.refresh()
        healthy = wait_for(lambda: (lambda s: s['lines'] and s)(self.shown(browser, 'healthy')), PATIENCE,
                           'the healthy page')
        self.assertEqual(healthy['source'], setting + ' (text)')
        self.assertFalse(healthy['stale'])
        self.assertIsNone(healthy['gone'])
        self.assertIsNone(healthy['log'])
        self.assertIn('1 not a number; the newest: "junk 3"', healthy['lines'])

        board.silent.set()
        paused = wait_for(lambda: (lambda s: s['pause'] and 'older than the hold' in s['age'] and s)(
            self.shown(browser, 'paused')), PATIENCE, 'the page of a silent board')
        self.assertTrue(paused['stale'])
        self.assertIn('Sampling paused: no reading from ' + setting, paused['pause'])

        self.fill_disk(disk)
        board.silent.clear()
        failing = wait_for(lambda: (lambda s: s['log'] and ' lost.' in s['log'] and s)(
            self.shown(browser, 'log-err')), PATIENCE, 'the page of a failing log')
        self.assertIn('The log fails: cannot write %s/flux.log (No space left on device)' % disk, failing['log'])
        status = json.loads(fetch(port, '/status.json')[2])
        self.assertEqual(status['log'], 'ERR')
        self.assertIn('No space left on device', status['log_reason'])
        self.assertGreater(status['lost_readings'], 0)

        station.process.kill()
        station.finish()
        gone = wait_for(lambda: (lambda s: s['gone'] and s)(self.shown(browser, 'gone')), PATIENCE,
                        'the page of a station gone')
        self.assertIn('The station has not answered since', gone['gone'])
        self.assertTrue(gone['stale'])
        self.assertEqual(gone['connection'], 'not answering')


class Abuse(WebStationTest):
    """Clients that misbehave, one kind after another, against a station on a screen at 100 ms."""
    needs_x = True

    def test_abusive_clients_get_nothing_and_the_station_keeps_its_grid_and_its_keys(self):
        os.mkdir(os.path.join(self.workdir, 'logs'))
        secret = b'a file outside the log directory'
        self.write('secret.txt', secret)
        os.symlink('../secret.txt', os.path.join(self.workdir, 'logs', 'flux-2000-01-01.log'))
        station, port = self.start_serving(log='logs/flux-%Y-%m-%d.log', env={'VANTOR_LOG': 'on'}, display=True)
        station.wait_ready()
        separators = 0

        def key_still_acts():
            nonlocal separators
            separators += 1
            station.key('F3')
            wait_for(lambda: self.separators_logged() >= separators, PATIENCE, 'the separator of F3')

        def traversal():
            for path in (b'/logs/..', b'/logs/%2e%2e', b'/logs/%2e%2e/secret.txt', b'/logs/..%2fsecret.txt',
                         b'/logs/%2e%2e%2fsecret.txt', b'/logs//etc/passwd', b'/logs/%2Fetc%2Fpasswd',
                         b'/logs/flux-2000-01-01.log', b'/../secret.txt', b'/logs/../secret.txt',
                         b'/plot/../../secret.txt', b'/logs/flux-%00.log'):
                status, answer = raw_exchange(port, b'GET ' + path + b' HTTP/1.0\r\n\r\n')
                self.assertIn(status, (400, 404), path)
                self.assertNotIn(secret, answer, path)
                self.assertNotIn(b'root:', answer, path)
            status, listing = raw_exchange(port, b'GET /logs/ HTTP/1.0\r\n\r\n')
            self.assertEqual(status, 200)
            self.assertNotIn(b'flux-2000-01-01.log', listing, 'a link out of the directory is not listed')

        def methods():
            for method in (b'POST', b'PUT', b'DELETE', b'PATCH', b'OPTIONS', b'TRACE', b'CONNECT', b'BREW'):
                status, answer = raw_exchange(port, method + b' / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello')
                self.assertEqual(status, 405, method)
                self.assertIn(b'Allow: GET, HEAD', answer, method)

        def long_header():
            status, _ = raw_exchange(port, b'GET / HTTP/1.1\r\nHost: x\r\nX-Long: ' + b'a' * 8300 + b'\r\n\r\n')
            self.assertEqual(status, 431)

        def byte_a_second():
            slow = socket.create_connection(('127.0.0.1', port), timeout=PATIENCE)
            self.addCleanup(slow.close)
            request = b'GET /status.json HTTP/1.1\r\nHost: x\r\nX-Slow: ' + b'a' * 100
            began = time.monotonic()
            ended = threading.Event()

            def send_slowly():
                try:
                    for byte in request:
                        slow.sendall(bytes([byte]))
                        if ended.wait(1):
                            return
                except OSError:
                    pass
            sender = threading.Thread(target=send_slowly)
            sender.start()
            self.assertEqual(fetch(port, '/status.json')[0], 200, 'others are served meanwhile')
            key_still_acts()
            self.assertEqual(slow.recv(100), b'', 'the slow client is cut off')
            ended.set()
            sender.join()
            self.assertLess(time.monotonic() - began, 10 + 30, 'within the 10 s a request may take, and a margin')

        def hundred_at_once():
            clients = [socket.create_connection(('127.0.0.1', port), timeout=PATIENCE) for _ in range(100)]
            try:
                for client in clients:
                    try:
                        client.sendall(b'GET /status.json HTTP/1.1\r\nHost: x\r\n\r\n')
                    except OSError:
                        pass
                key_still_acts()
                answers = []
                for client in clients:
                    try:
                        answers.append(client.recv(12)[9:12])
                    except OSError:
                        answers.append(b'')
            finally:
                for client in clients:
                    client.close()
            self.assertLessEqual(answers.count(b'200'), 32)
            self.assertGreater(answers.count(b'503'), 0, 'the clients beyond the limit hear why')
            self.assertEqual(answers.count(b'200') + answers.count(b'503') + answers.count(b''), 100, answers)
            wait_for(lambda: fetch(port, '/status.json')[0] == 200, PATIENCE, 'the server to serve again')

        for name, case in (('traversal', traversal), ('methods', methods), ('a header over 8 KiB', long_header),
                           ('one byte a second', byte_a_second), ('100 connections at once', hundred_at_once)):
            with self.subTest(name):
                case()
        key_still_acts()
        status = station.quit_with('Escape')[0]
        self.assertEqual(status, 0)
        samples = [parse(line) for line in sample_lines(self.log_path())]
        for (at, before), (then, after) in zip(samples, samples[1:]):
            self.assertEqual(after, (before + 1) % 256, 'a tick lost or doubled before %.2f' % then)
            self.assertGreater(then - at, 0.05, 'two stamps closer than half the interval at %.2f' % then)
            self.assertLess(then - at, 0.3, 'a tick off the grid at %.2f' % then)

    def log_path(self):
        logs = os.path.join(self.workdir, 'logs')
        names = sorted(n for n in os.listdir(logs) if re.match(r'^flux-\d{4}-\d\d-\d\d\.log$', n)
                       and not os.path.islink(os.path.join(logs, n)))
        return os.path.join(logs, names[-1])

    def separators_logged(self):
        with open(self.log_path()) as log:
            return log.read().split('\n').count('-----------')


if __name__ == '__main__':
    unittest.main()
