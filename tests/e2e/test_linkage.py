"""Each program links only what it uses: the screen's library stays with the station."""
import os
import re
import subprocess
import unittest

# The programs and the shared libraries each must not reach, directly or through another.
NOT_REACHED = {
    'VANTOR_PROGRAM': (),
    'VANTOR_PLOT': ('liballeg',),
    'VANTOR_EXPORT': ('liballeg', 'libX11'),
    'VANTOR_EVENTS': ('liballeg', 'libX11'),
    'VANTOR_CALIBRATE': ('liballeg', 'libX11'),
    'VANTOR_COLLECT': ('liballeg', 'libXxf86vm', 'libXcursor', 'libXpm'),
}


def libraries(program):
    out = subprocess.run(['ldd', program], capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


class Linkage(unittest.TestCase):
    def test_only_the_station_reaches_the_screens_library(self):
        for variable, forbidden in NOT_REACHED.items():
            program = os.environ[variable]
            reached = libraries(program)
            with self.subTest(program=os.path.basename(program)):
                self.assertEqual([name for name in reached if name.startswith(forbidden)] if forbidden else [], [])
        self.assertTrue(any(name.startswith('liballeg') for name in libraries(os.environ['VANTOR_PROGRAM'])),
                        'the station itself links Allegro: the check would not see it otherwise')

    def test_the_collector_holds_nothing_of_the_stations_screen(self):
        symbols = subprocess.run(['nm', '-C', os.environ['VANTOR_COLLECT']], capture_output=True, text=True,
                                 check=True).stdout
        functions = set(re.findall(r'(\w+)(?:\[abi:\w+\])?\(', symbols))
        drawing = {'draw_static_panel', 'draw_strip_chart', 'init_layout', 'encode_png'}
        self.assertEqual(drawing & functions, set())


if __name__ == '__main__':
    unittest.main()
