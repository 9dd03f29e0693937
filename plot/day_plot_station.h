// What the station's file adds to a day's plot: where its site is known, the night shaded and the
// transit marked; where its calibrations cover the days, the flux in solar flux units. Shared by
// vantor-plot and the web view's day plots, so that the two draw a day alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plot/day_plot.h"
#include "station/station_file.h"

// An instant (centiseconds since 1970) as seconds from the local midnight that begins the day
// (calendar.h's number): negative the day before, as the plot's time axis counts.
double seconds_from(int day, std::int64_t centiseconds);

// The day's spans with the sun below the horizon at the site, and its transit, in seconds from the
// day's local midnight (the zone set with use_time_zone).
sun_marks sun_of_day(const station_site &site, int day);

// The unit the flux axis of some days is drawn in. A plot has one: sfu when every day shown has a
// calibration on or before it, else the converter's units, so that no axis mixes two.
struct flux_units {
    std::string unit;                // "sfu", "adu", or "" when the station knows no calibration
    std::vector<int> uncalibrated;   // the days that kept the plot in adu although the station calibrates
};
flux_units units_for_days(const station_description &station, const std::vector<int> &days, bool adu_asked);

// The day's readings as the unit draws them: the calibration of the day in sfu, else none (as read).
std::function<double(double)> flux_scale_of_day(const station_description &station, int day, const std::string &unit);

// The axis from the converter's bottom to its top (0 to full_scale) in sfu, over all the days: days
// drawn apart compare, as in adu.
std::pair<double, double> sfu_axis(const station_description &station, const std::vector<int> &days, int full_scale);

// The request's unit and, in sfu unless given, its axis's ends.
void use_units(plot_request &request, const station_description &station, const std::vector<int> &days,
               const std::string &unit);
