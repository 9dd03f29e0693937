// Days of readings as a fixed dish sees them, with bursts of known times and shapes: for trying
// the finder (the tests, the accuracy benchmark) and as a demonstration source.
//
// The quiet level is the sky's plus the sun drifting through the beam (a Gaussian transit), less
// slow dips of rain; on it the receiver's normal noise, single-reading spikes of interference, and
// the bursts. The converter rounds and stops at its top. A seed always gives the same day.
#pragma once

#include <cstdint>
#include <vector>

#include "bursts/burst_event.h"

enum class burst_shape { impulsive, gradual, complex };

// A rise (a quarter sine, rise_seconds long) to height, then an exponential decay.
struct burst_component {
    double start_seconds; // of the day
    double height;        // ADU above the quiet level
    double rise_seconds;
    double decay_seconds;
};

struct burst_recipe {
    burst_shape shape;
    std::vector<burst_component> components; // complex: several, one after another
};

struct rain_dip {
    double middle_seconds;
    double depth;         // ADU at its middle
    double width_seconds; // of the Gaussian, one standard deviation
};

struct interference_spike {
    double at_seconds; // the reading nearest to it
    double height;     // ADU, negative for a drop
};

struct record_gap {
    double from_seconds;
    double to_seconds;
};

struct day_recipe {
    std::int64_t midnight_centiseconds = 178200000000; // 2026-06-21 00:00 UT
    double interval_seconds = 1.0;
    double first_seconds = 0.0;
    double last_seconds = 86400.0; // readings before this
    int full_scale = 255;
    std::uint64_t seed = 1; // the noise's

    double sky = 40.0;            // the sun out of the beam
    double transit_height = 100.0; // the quiet sun at the beam's centre, over the sky
    double transit_seconds = 43200.0;
    double transit_width_seconds = 5400.0; // the Gaussian's e-folding half width
    double noise = 1.5;           // ADU, one standard deviation

    std::vector<burst_recipe> bursts;
    std::vector<rain_dip> dips;
    std::vector<interference_spike> spikes;
    std::vector<record_gap> gaps;
};

// A burst as made: the times of the readings where it starts, peaks and has faded below half a
// noise unit, and what the converter would have read at its peak without noise.
struct true_burst {
    burst_shape shape;
    std::int64_t begin;
    std::int64_t peak_time;
    std::int64_t end;
    double quiet;        // the quiet level at the peak
    double height;       // over the quiet level at the peak, before the converter's top
    double peak;         // the reading there without noise, at most the top
    double half_seconds; // how long it stood above half its height
};

struct simulated_day {
    std::vector<reading> readings;
    std::vector<true_burst> bursts; // those with readings
};

simulated_day simulate_day(const day_recipe &recipe);

// A realistic day at this interval: its transit, noise, rain, spikes, sometimes a gap, and
// bursts of every shape and size near the transit, some on its flanks, some reaching the top.
day_recipe random_day(std::uint64_t seed, double interval_seconds);

// One-component bursts and a complex one of several like maxima, spacing_seconds apart.
burst_recipe impulsive_burst(double start_seconds, double height, double rise_seconds, double decay_seconds);
burst_recipe gradual_burst(double start_seconds, double height, double rise_seconds, double decay_seconds);
burst_recipe complex_burst(double start_seconds, const std::vector<double> &heights, double spacing_seconds,
                           double rise_seconds, double decay_seconds);
