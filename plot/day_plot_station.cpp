/*
 * Works out what a station's site and calibrations add to a day's plot: the night spans and
 * transit on the time axis, and the unit, scale and axis ends of the flux. One unit is settled for
 * all the days, then handed on as text; the scale and the axis convert only when it is "sfu". Days
 * and midnights are those of the process's local time zone, which has to be set before the calls.
 */
#include "plot/day_plot_station.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "logs/calendar.h"
#include "logs/time_zone.h"
#include "station/calibration.h"
#include "station/sun_position.h"

namespace {

double local_midnight(int day)
{
    local_clock clock;
    return static_cast<double>(clock.at(day, 0).hundredths) / 100.0;
}

// An instant (seconds since 1970) as the plot's time axis counts it.
double seconds_in_day(int day, double instant)
{
    return seconds_from(day, static_cast<std::int64_t>(std::llround(instant * 100)));
}

} // namespace

double seconds_from(int day, std::int64_t centiseconds)
{
    const auto seconds = static_cast<std::time_t>(centiseconds / 100);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int local_day = day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // Counted by the clock on the wall, not by elapsed time: 03:00 gives 10800 even on a day whose
    // clocks changed in the night. An instant on the next local day gets a day's seconds more, one
    // on the day before comes out negative.
    return (local_day - day) * SECONDS_PER_DAY + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec +
           static_cast<double>(centiseconds % 100) / 100;
}

// From midnight, each rise and set turns it.
sun_marks sun_of_day(const station_site &site, int day)
{
    const double from = local_midnight(day), to = local_midnight(day + 1);
    const sun_day passage = sun_between(site, from, to);
    std::vector<double> turns;
    for (const std::optional<double> &turn : {passage.rise, passage.set}) {
        if (turn)
            turns.push_back(*turn);
    }
    std::sort(turns.begin(), turns.end());
    // The day's end closes the last span. Without a rise or set it is the one turn, so the whole
    // day is below the horizon or none of it.
    turns.push_back(to);
    sun_marks marks;
    // The state at midnight decides which spans are night. Below at midnight with turns at 06:00
    // and 18:00 gives 0 to 21600 and 64800 to 86400.
    bool below = sun_at(site, from).elevation_deg < RISING_ELEVATION;
    double since = from;
    for (const double turn : turns) {
        if (below)
            marks.below.emplace_back(seconds_in_day(day, since), seconds_in_day(day, turn));
        below = !below;
        since = turn;
    }
    if (passage.transit)
        marks.transit = seconds_in_day(day, *passage.transit);
    return marks;
}

flux_units units_for_days(const station_description &station, const std::vector<int> &days, bool adu_asked)
{
    if (station.calibrations.empty())
        return {"", {}};
    if (adu_asked)
        return {"adu", {}};
    flux_units units{"sfu", {}};
    // One day without a calibration turns the whole plot to adu.
    for (const int day : days) {
        if (!calibration_of_day(station, day))
            units.uncalibrated.push_back(day);
    }
    if (!units.uncalibrated.empty())
        units.unit = "adu";
    return units;
}

std::function<double(double)> flux_scale_of_day(const station_description &station, int day, const std::string &unit)
{
    const station_calibration *calibration = calibration_of_day(station, day);
    if (unit != "sfu" || !calibration)
        return {};
    // Holds the station by reference, so the station must outlive the function returned.
    return [&station, calibration](double adu) { return flux_sfu(station, *calibration, adu); };
}

std::pair<double, double> sfu_axis(const station_description &station, const std::vector<int> &days, int full_scale)
{
    double low = 0, high = 0;
    bool first = true;
    for (const int day : days) {
        const station_calibration *calibration = calibration_of_day(station, day);
        if (!calibration)
            continue;
        const double bottom = flux_sfu(station, *calibration, 0), top = flux_sfu(station, *calibration, full_scale);
        // The first calibrated day sets both ends, so that the initial zeros do not widen the
        // axis.
        low = first ? bottom : std::min(low, bottom);
        high = first ? top : std::max(high, top);
        first = false;
    }
    // Rounded outwards: -3.2 to 148.6 becomes -4 to 149. With no day calibrated both ends are 0.
    return {std::floor(low), std::ceil(high)};
}

void use_units(plot_request &request, const station_description &station, const std::vector<int> &days,
               const std::string &unit)
{
    request.flux_unit = unit;
    if (unit != "sfu")
        return;
    const auto [low, high] = sfu_axis(station, days, request.full_scale);
    if (!request.flux_low)
        request.flux_low = low;
    if (!request.flux_high)
        request.flux_high = high;
}
