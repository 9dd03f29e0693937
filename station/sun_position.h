// The sun seen from the station's site: where it stands at an instant, and when it rises, crosses
// the meridian and sets on a day. Instants are seconds since 1970-01-01 00:00 UTC.
#pragma once

#include <optional>

#include "station/station_file.h"

struct sun_place {
    double elevation_deg; // above the horizon, without the atmosphere's refraction
    double azimuth_deg;   // from north through east, 0 to 360
};

sun_place sun_at(const station_site &site, double instant);

// The sun's declination at an instant, degrees north of the equator of the day: the sky carries
// the sun across a fixed beam at 15°/h × cos(declination).
double sun_declination(double instant);

// The elevation of the sun's middle when its upper edge meets the horizon, refraction included.
constexpr double RISING_ELEVATION = -0.8333;

// The sun's passage between two instants (a day of the station's clock). A rise or a set is when
// the sun's upper edge meets the horizon, refraction included; in a polar day or night there is
// neither, and the transit is still the meridian's crossing.
struct sun_day {
    std::optional<double> rise;
    std::optional<double> transit;
    std::optional<double> set;
    bool up_all_day = false;   // a polar day
    bool down_all_day = false; // a polar night
};

sun_day sun_between(const station_site &site, double from, double to);

// The sun's elevation for many readings in time order: worked out every STEP seconds and
// interpolated between, so that a day at 100 ms costs 1440 places rather than 864000. Between two
// places a minute apart the elevation departs from a straight line by less than 0.001° (unless
// the sun passes within a hundredth of a degree of the zenith).
class sun_elevations {
public:
    static constexpr double STEP = 60.0;

    explicit sun_elevations(const station_site &site) : site_(site) {}
    double at(double instant);

private:
    station_site site_;
    double step_ = -1e300; // the start of the step the two elevations are of
    double start_elevation_ = 0;
    double end_elevation_ = 0;
};
