// How a day's readings become lines on a plot: runs without gaps, each column's envelope where
// there are more readings than columns, and the running mean.
#pragma once

#include <cstddef>
#include <vector>

#include "logs/day_log.h"
#include "sample/column_envelope.h"

// The part of the day a plot shows, in seconds of the day.
struct time_window {
    double start = 0;
    double end = SECONDS_PER_DAY;
};

// The readings of a day that fall in the window, in their order.
std::vector<day_reading> readings_in(const std::vector<day_reading> &readings, time_window window);

// Where a line from one reading to the next would cross a gap: longer than five times the local
// spacing (the longer of the gaps on either side, so that a change of interval is no gap), or back
// in time (the repeated hour when summer time ends). Each run is [first, last] indices.
struct reading_run {
    std::size_t first;
    std::size_t last;
};
std::vector<reading_run> runs_without_gaps(const std::vector<day_reading> &readings);

// The lowest and highest reading of each of `columns` equal slices of the window that has any.
std::vector<column_envelope> envelope(const std::vector<day_reading> &readings, reading_run run, int columns,
                                      time_window window);

// For each reading of the run, the mean of the readings of the `seconds` up to it.
std::vector<double> running_mean(const std::vector<day_reading> &readings, reading_run run, double seconds);
