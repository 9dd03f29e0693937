// Readings in solar flux units: two levels of a day and the sun's known flux that day scale every
// reading after it. A log detector's readings are decibels: they are made power ratios first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "station/station_file.h"

// The flux of a reading (ADU) by the calibration: S × (P(adu) − P(sky)) / (P(sun) − P(sky)), P the
// power the detector's reading stands for.
double flux_sfu(const station_description &station, const station_calibration &calibration, double adu);

struct timed_reading {
    double instant; // seconds since 1970, UTC
    double adu;
};

// The two levels of a day, as vantor-calibrate finds them.
struct day_levels {
    double transit = 0;     // the instant of the sun's transit
    double sky = 0;         // the quiet level away from the sun
    double sun = 0;         // the level at the transit
    std::size_t sky_readings = 0;
    std::size_t sun_readings = 0;
};

// The sun's level: the readings this close to the transit; the sky's: those at least this far.
constexpr double SUN_SECONDS = 120;
constexpr double SKY_SECONDS = 3 * 3600;

// Each level the interquartile mean of its readings: spikes and bursts at the edges count for
// nothing, and the noise between the converter's steps is averaged rather than rounded away.
// readings: a day's, from from to to (seconds since 1970). "" or what is missing.
std::string find_day_levels(const std::vector<timed_reading> &readings, const station_site &site, double from, double to,
                            day_levels &levels);

// The [[calibration]] table of the levels of the day written date ("2026-12-20"), with the flux
// when given (else a comment says to give it).
std::string calibration_table(const std::string &date, const day_levels &levels, std::optional<double> flux);
