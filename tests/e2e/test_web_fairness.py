"""The web view shared fairly: a flood of idle connections from one address leaves another address its
page, and the station goes on sampling."""
import errno
import http.client
import json
import re
import select
import socket
import time
import unittest

from station import StationTest, wait_for

SERVING = re.compile(r'^vantor: the web view is at http://127\.0\.0\.1:(\d+)/$')
# Generous: CI is a busy machine with several stations at once.
PATIENCE = 90
IDLE_CONNECTIONS = 200
FLOODING_ADDRESS = '127.0.0.2'


def fetch(port, path, timeout=PATIENCE):
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=timeout)
    try:
        connection.request('GET', path)
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def newest_reading(port):
    readings = json.loads(fetch(port, '/readings.json')[1])
    return readings[-1]['seq'] if readings else 0


def open_idle_connections(port, count, within=30):
    """count connections from FLOODING_ADDRESS that never send a byte; those the server takes are
    returned, still open."""
    pending = []
    for _ in range(count):
        client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        client.bind((FLOODING_ADDRESS, 0))
        client.setblocking(False)
        if client.connect_ex(('127.0.0.1', port)) not in (0, errno.EINPROGRESS):
            client.close()
            continue
        pending.append(client)
    connected = []
    deadline = time.monotonic() + within
    while pending and time.monotonic() < deadline:
        waiting = select.poll()
        for client in pending:
            waiting.register(client, select.POLLOUT)
        ready = {fd for fd, _ in waiting.poll(1000)}
        for client in [client for client in pending if client.fileno() in ready]:
            pending.remove(client)
            if client.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                connected.append(client)
            else:
                client.close()
    for client in pending:
        client.close()
    return connected


class WebFairnessTest(StationTest):
    needs_x = False

    def start_serving(self):
        station = self.start('640x480', 'flux.log', 'nowarning',
                             env={'VANTOR_HTTP': '127.0.0.1:0', 'VANTOR_INTERVAL': '100', 'VANTOR_SCREEN': 'none'},
                             display=False)
        return int(station.wait_for_line(SERVING, PATIENCE).group(1))

    def test_idle_connections_from_one_address_leave_another_its_page(self):
        port = self.start_serving()
        before = wait_for(lambda: newest_reading(port), PATIENCE, 'a first reading')
        idle = open_idle_connections(port, IDLE_CONNECTIONS)
        self.addCleanup(lambda: [client.close() for client in idle])
        self.assertGreater(len(idle), 0, 'the flood reached the server')
        # Not a measure of speed: a client shut out waits for the flood's 10 s cut and more.
        status, page = fetch(port, '/', timeout=5)
        self.assertEqual(status, 200)
        self.assertIn(b'<html', page)
        wait_for(lambda: newest_reading(port) > before, PATIENCE, 'readings while the flood holds on')


if __name__ == '__main__':
    unittest.main()
