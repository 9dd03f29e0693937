#include "station/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "station/sun_position.h"

namespace {

// The power a reading stands for, relative to the sky's.
double power_over_sky(const station_description &station, double adu, double sky)
{
    if (station.detector == detector_kind::linear)
        return adu - sky;
    return std::pow(10.0, station.db_per_adu * (adu - sky) / 10.0) - 1.0;
}

double interquartile_mean(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t quarter = values.size() / 4;
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(quarter);
    const auto last = values.end() - static_cast<std::ptrdiff_t>(quarter);
    return std::accumulate(first, last, 0.0) / static_cast<double>(last - first);
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

double flux_sfu(const station_description &station, const station_calibration &calibration, double adu)
{
    return calibration.flux_sfu * power_over_sky(station, adu, calibration.sky) /
           power_over_sky(station, calibration.sun, calibration.sky);
}

std::string find_day_levels(const std::vector<timed_reading> &readings, const station_site &site, double from, double to,
                            day_levels &levels)
{
    const sun_day day = sun_between(site, from, to);
    if (!day.transit)
        return "the sun does not cross the meridian on that day";
    std::vector<double> sky, sun;
    for (const timed_reading &reading : readings) {
        const double from_transit = std::fabs(reading.instant - *day.transit);
        if (from_transit <= SUN_SECONDS)
            sun.push_back(reading.adu);
        else if (from_transit >= SKY_SECONDS)
            sky.push_back(reading.adu);
    }
    levels.transit = *day.transit;
    if (sun.empty())
        return "no readings within 2 minutes of the sun's transit";
    if (sky.empty())
        return "no readings 3 hours or more from the sun's transit, where the sky's level is taken";
    levels.sky = interquartile_mean(sky);
    levels.sun = interquartile_mean(sun);
    levels.sky_readings = sky.size();
    levels.sun_readings = sun.size();
    if (levels.sun <= levels.sky)
        return "the level at the transit (" + number(levels.sun) + ") is not above the sky's (" + number(levels.sky) +
               "): the dish did not see the sun then";
    return "";
}

std::string calibration_table(const std::string &date, const day_levels &levels, std::optional<double> flux)
{
    std::string table = "[[calibration]]\ndate = " + date + "\nsky = " + number(levels.sky) +
                        "\nsun = " + number(levels.sun) + "\n";
    if (flux)
        return table + "flux_sfu = " + number(*flux) + "\n";
    return table + "# flux_sfu = the sun's flux that day at the station's frequency (give it with --flux)\n";
}
