"""The sun's place and day as the station works them out (libnova), against astropy's."""
import math
import os
import subprocess
import sys
import unittest
import warnings

PROBE = os.environ.get('VANTOR_SUN_PROBE', os.path.join(os.path.dirname(__file__), '../../build/tests/sun_probe'))

# latitude, longitude, altitude
SITES = {'Zurich': (47.37, 8.55, 410), 'Longyearbyen': (78.22, 15.65, 10), 'Quito': (-0.18, -78.47, 2850),
         'Sydney': (-33.87, 151.21, 50), 'Fairbanks': (64.84, -147.72, 136), 'McMurdo': (-77.85, 166.67, 24)}
TIMES = ['2005-07-14T09:05:03', '2020-03-20T12:00:00', '2024-09-22T18:30:00', '2026-06-21T06:15:00',
         '2026-12-21T23:59:00', '2026-12-24T10:15:03', '2027-01-04T02:30:00']


def astropy():
    from astropy.utils import iers
    # Offline: the bundled tables; their few milliarcseconds do not matter at 0.1 degree.
    iers.conf.auto_download = False
    iers.conf.iers_degraded_accuracy = 'ignore'
    import astropy.units as u
    from astropy.coordinates import TETE, AltAz, EarthLocation, get_sun
    from astropy.time import Time
    return u, AltAz, EarthLocation, get_sun, Time, TETE


def separation(a, b):
    """Degrees between two (elevation, azimuth) directions."""
    (e1, a1), (e2, a2) = [(math.radians(e), math.radians(z)) for e, z in (a, b)]
    cosine = math.sin(e1) * math.sin(e2) + math.cos(e1) * math.cos(e2) * math.cos(a1 - a2)
    return math.degrees(math.acos(max(-1.0, min(1.0, cosine))))


class Sun(unittest.TestCase):
    def ask(self, questions):
        answer = subprocess.run([PROBE], input=''.join(q + '\n' for q in questions), capture_output=True, text=True,
                                timeout=60, check=True)
        return [line.split() for line in answer.stdout.splitlines()]

    def setUp(self):
        warnings.simplefilter('ignore')  # the bundled tables' age
        self.u, self.AltAz, self.EarthLocation, self.get_sun, self.Time, self.TETE = astropy()

    def location(self, site):
        latitude, longitude, altitude = SITES[site]
        return self.EarthLocation(lat=latitude * self.u.deg, lon=longitude * self.u.deg, height=altitude * self.u.m)

    def seen(self, site, times):
        return self.get_sun(times).transform_to(self.AltAz(obstime=times, location=self.location(site)))

    def test_elevation_and_azimuth_within_a_tenth_of_a_degree(self):
        times = self.Time(TIMES, scale='utc')
        worst = 0.0
        for site, (latitude, longitude, altitude) in SITES.items():
            answers = self.ask(['at %r %r %r %r' % (latitude, longitude, altitude, t.unix) for t in times])
            expected = self.seen(site, times)
            for text, answer, elevation, azimuth in zip(TIMES, answers, expected.alt.deg, expected.az.deg):
                ours = (float(answer[0]), float(answer[1]))
                with self.subTest(site=site, time=text):
                    self.assertTrue(0 <= ours[1] < 360, ours)
                    self.assertLess(abs(ours[0] - elevation), 0.1, (ours, elevation, azimuth))
                    self.assertLess(separation(ours, (elevation, azimuth)), 0.1, (ours, elevation, azimuth))
                worst = max(worst, separation(ours, (elevation, azimuth)))
        print('\nthe sun against astropy: worst %.4f degrees' % worst, file=sys.stderr)

    def day_of(self, site, date, offset_hours):
        """Rise, transit and set from astropy's sun a minute at a time through the local day."""
        import numpy
        start = self.Time(date + 'T00:00:00', scale='utc') - offset_hours * self.u.hour
        times = start + numpy.arange(0, 1441) * self.u.minute
        sun = self.get_sun(times)
        elevation = sun.transform_to(self.AltAz(obstime=times, location=self.location(site))).alt.deg
        # The sidereal time of the day against the sun's place on the true equator of the day.
        of_date = sun.transform_to(self.TETE(obstime=times))
        hour_angle = (times.sidereal_time('apparent', longitude=SITES[site][1] * self.u.deg) - of_date.ra).wrap_at(
            180 * self.u.deg).deg

        def crossing(values, level, rising):
            for i in range(len(values) - 1):
                if (values[i] < level <= values[i + 1]) if rising else (values[i] >= level > values[i + 1]):
                    share = (level - values[i]) / (values[i + 1] - values[i])
                    return times[i].unix + share * 60
            return None

        horizon = -0.8333  # the upper edge at the horizon, with the refraction there
        return (crossing(elevation, horizon, True), crossing(hour_angle, 0.0, True), crossing(elevation, horizon, False),
                elevation.min() > horizon, elevation.max() < horizon, start.unix)

    def test_rise_transit_and_set_at_the_equator_and_in_polar_day_and_night(self):
        cases = [('Quito', '2026-03-20', -5), ('Quito', '2026-06-21', -5), ('Zurich', '2026-12-21', 1),
                 ('Longyearbyen', '2026-06-21', 2), ('Longyearbyen', '2026-12-21', 1), ('McMurdo', '2026-12-21', 13)]
        worst = {'rise': 0.0, 'transit': 0.0, 'set': 0.0}
        for site, date, offset in cases:
            rise, transit, set_, up, down, start = self.day_of(site, date, offset)
            latitude, longitude, altitude = SITES[site]
            answer = self.ask(['day %r %r %r %r %r' % (latitude, longitude, altitude, start, start + 86400)])[0]
            with self.subTest(site=site, date=date):
                self.assertEqual(answer[3], 'up' if up else 'down' if down else '-')
                self.assertNotEqual(answer[1], '-', 'a transit every day, polar ones too')
                for name, ours, theirs, within in [('rise', answer[0], rise, 60), ('transit', answer[1], transit, 30),
                                                   ('set', answer[2], set_, 60)]:
                    self.assertEqual(ours == '-', theirs is None, (name, ours, theirs))
                    if theirs is not None:
                        self.assertLess(abs(float(ours) - theirs), within, name)
                        worst[name] = max(worst[name], abs(float(ours) - theirs))
        print('\nrise, transit and set against astropy: worst %s seconds' %
              ', '.join('%s %.0f' % item for item in worst.items()), file=sys.stderr)


if __name__ == '__main__':
    unittest.main()
