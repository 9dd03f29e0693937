"""A mosquitto of the test's own on loopback, with its persistence in the test's folder, and the
archive's collector: the network's two programs that the stations publish through."""
import codecs
import os
import shutil
import signal
import socket
import subprocess

from station import PATIENCE, SaysOnStderr, wait_for

COLLECT = os.environ.get('VANTOR_COLLECT', os.path.join(os.path.dirname(__file__), '../../build/vantor-collect'))
MOSQUITTO = shutil.which('mosquitto') or '/usr/sbin/mosquitto'


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


class Broker:
    """Started, killed and started again on the same port, with the same persistence."""

    def __init__(self, directory, settings=''):
        self.directory = directory
        self.port = free_port()
        os.makedirs(os.path.join(directory, 'db'), exist_ok=True)
        self.config = os.path.join(directory, 'mosquitto.conf')
        with open(self.config, 'w') as out:
            # Saved on every change, so that a broker killed keeps what it acknowledged; nothing
            # queued for the archive is ever dropped.
            out.write('user root\nlistener %d 127.0.0.1\npersistence true\npersistence_location %s/\n'
                      'autosave_interval 1\nautosave_on_changes true\nmax_queued_messages 0\n'
                      'log_dest file %s\n%s'
                      % (self.port, os.path.join(directory, 'db'), os.path.join(directory, 'mosquitto.log'),
                         settings or 'allow_anonymous true\n'))
        self.process = None

    def url(self, scheme='mqtt'):
        return '%s://127.0.0.1:%d' % (scheme, self.port)

    def start(self):
        self.process = subprocess.Popen([MOSQUITTO, '-c', self.config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

        def listening():
            if self.process.poll() is not None:
                raise AssertionError('mosquitto ended: see %s' % self.config)
            try:
                socket.create_connection(('127.0.0.1', self.port), 1).close()
                return True
            except OSError:
                return False
        wait_for(listening, what='mosquitto to listen')

    def forget(self):
        """Its persistence emptied, as if it had never written what it acknowledged."""
        db = os.path.join(self.directory, 'db')
        for name in os.listdir(db):
            os.remove(os.path.join(db, name))

    def end(self, how=signal.SIGTERM):
        if self.process and self.process.poll() is None:
            self.process.send_signal(how)
            self.process.wait(PATIENCE)
        self.process = None


class Speaker(SaysOnStderr):
    """A program whose standard error the test reads as it goes."""

    def __init__(self, command, env=None):
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.said = ''
        self._decoder = codecs.getincrementaldecoder('utf-8')('replace')

    def end(self, how=signal.SIGTERM):
        """The exit status; once ended, again and again."""
        if self.process.poll() is None:
            self.process.send_signal(how)
        self.process.wait(PATIENCE)
        if not self.process.stderr.closed:
            while self.read_said():
                pass
            self.process.stderr.close()
        return self.process.returncode


def collector(broker, archive, *options, scheme='mqtt', env=None):
    """vantor-collect on the broker, once it has subscribed."""
    collect = Speaker([os.path.abspath(COLLECT), '--broker', broker.url(scheme)] + list(options) + [archive],
                      env=env)
    collect.wait_for_said('vantor-collect: archiving vantor/+/readings')
    return collect
