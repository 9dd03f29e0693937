#include "station/sun_position.h"

#include <libnova/precession.h>
#include <libnova/rise_set.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include <cmath>

namespace {

constexpr double UNIX_EPOCH_JULIAN_DAY = 2440587.5;
constexpr double SECONDS_PER_DAY = 86400.0;

double julian_day(double instant)
{
    return instant / SECONDS_PER_DAY + UNIX_EPOCH_JULIAN_DAY;
}

double instant_of(double julian)
{
    return (julian - UNIX_EPOCH_JULIAN_DAY) * SECONDS_PER_DAY;
}

constexpr double J2000 = 2451545.0;

// The library's sun is placed in the equator of J2000; the sky turns about the equator of the day.
void sun_of_date(double julian, ln_equ_posn *position)
{
    ln_equ_posn of_j2000{};
    ln_get_solar_equ_coords(julian, &of_j2000);
    ln_get_equ_prec2(&of_j2000, J2000, julian, position);
}

ln_lnlat_posn observer_of(const station_site &site)
{
    return {site.longitude, site.latitude};
}

std::optional<double> within(double julian, double from, double to)
{
    const double instant = instant_of(julian);
    if (instant >= from && instant < to)
        return instant;
    return std::nullopt;
}

} // namespace

sun_place sun_at(const station_site &site, double instant)
{
    const double julian = julian_day(instant);
    ln_equ_posn sun{};
    sun_of_date(julian, &sun);
    ln_lnlat_posn observer = observer_of(site);
    ln_hrz_posn seen{};
    ln_get_hrz_from_equ(&sun, &observer, julian, &seen);
    // The library counts the azimuth from the south.
    return {seen.alt, std::fmod(seen.az + 180.0, 360.0)};
}

double sun_declination(double instant)
{
    ln_equ_posn sun{};
    sun_of_date(julian_day(instant), &sun);
    return sun.dec;
}

sun_day sun_between(const station_site &site, double from, double to)
{
    sun_day day;
    ln_lnlat_posn observer = observer_of(site);
    ln_rst_time times{};
    const int above = ln_get_body_next_rst_horizon(julian_day(from), &observer, sun_of_date,
                                                   RISING_ELEVATION, &times);
    day.up_all_day = above == 1;
    day.down_all_day = above == -1;
    if (above == 0) {
        day.rise = within(times.rise, from, to);
        day.set = within(times.set, from, to);
    }
    // The meridian's crossing does not depend on the latitude: on the equator on the same meridian
    // the sun rises and sets every day, and the library gives the transit with them.
    ln_lnlat_posn on_the_equator{site.longitude, 0.0};
    ln_get_body_next_rst_horizon(julian_day(from), &on_the_equator, sun_of_date,
                                 RISING_ELEVATION, &times);
    day.transit = within(times.transit, from, to);
    return day;
}

double sun_elevations::at(double instant)
{
    const double step = std::floor(instant / STEP) * STEP;
    if (step != step_) {
        start_elevation_ = step == step_ + STEP ? end_elevation_ : sun_at(site_, step).elevation_deg;
        end_elevation_ = sun_at(site_, step + STEP).elevation_deg;
        step_ = step;
    }
    return start_elevation_ + (end_elevation_ - start_elevation_) * (instant - step) / STEP;
}
