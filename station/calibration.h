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

// Part of a day, from its first instant up to (not including) its last.
struct time_stretch {
    double from;
    double to;
};

// The beam's half-power width when the station's file does not give it.
constexpr double DEFAULT_BEAM_DEG = 2.0;

// How the levels of a day are looked for: the dish's mount and beam, and the stretches where the
// observer had the dish off the sun (none: the sky is taken as the mount allows).
struct level_choice {
    antenna_mount mount = antenna_mount::drift_scan;
    double beam_deg = DEFAULT_BEAM_DEG;
    std::vector<time_stretch> sky_stretches;
};

// The choice the station's file makes: its mount and its beam (or the default).
level_choice station_level_choice(const station_description &station);

// The two levels of a day, as vantor-calibrate finds them, and where they were taken.
struct day_levels {
    double transit = 0;        // the computed instant of the sun's transit
    double sun_middle = 0;     // the sun's readings are centred here: the passage's peak, or the transit
    double sun_half_width = 0; // seconds either side of it
    double offset_deg = 0;     // a fixed dish: from the transit to the peak along the sun's path
    double sunrise = 0;        // a tracking dish without stretches: its sky is the readings before this
    double sky = 0;
    double sun = 0;
    double noise = 0;          // the sky readings' spread, one standard deviation
    std::size_t sky_readings = 0;
    std::size_t sun_readings = 0;
};

// A fixed dish's sky: the readings at least this far from the transit.
constexpr double SKY_SECONDS = 3 * 3600;
// A tracking dish's sun: the readings this close to the transit.
constexpr double TRACKING_SUN_SECONDS = 30 * 60;
// A sun fewer noise units than this above the sky gives a scale that multiplies the noise.
constexpr double LEAST_SUN_OVER_NOISE = 10;

// Each level the interquartile mean of its readings: spikes and bursts at the edges count for
// nothing, and the noise between the converter's steps is averaged rather than rounded away.
// A fixed dish's sun is the peak of its passage through the beam, refused when that lies further
// from the computed transit than the beam is wide; a tracking dish's is the level around the
// transit, its sky the stretches named or else the readings before sunrise.
// readings: a day's, from from to to (seconds since 1970). "" or why not and what to do.
std::string find_day_levels(const std::vector<timed_reading> &readings, const station_site &site, double from, double to,
                            const level_choice &choice, day_levels &levels);

// What was chosen and from which readings, as comment lines of the station's file, the times in
// the local zone.
std::string levels_comment(const level_choice &choice, const day_levels &levels);

// The [[calibration]] table of the levels of the day written date ("2026-12-20"), with the flux
// when given (else a comment says to give it).
std::string calibration_table(const std::string &date, const day_levels &levels, std::optional<double> flux);

// What to tell the observer when the latest calibration in the file at path is older on the day
// today (days since 1970) than the file allows; "" when it is not, or when there is none.
std::string old_calibration_notice(const station_description &station, const std::string &path, int today);
