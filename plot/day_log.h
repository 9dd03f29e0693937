// A day of the station's logs, read back for plotting: readings, event marks, and what was skipped.
#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <string>
#include <vector>

constexpr double SECONDS_PER_DAY = 86400.0;

struct day_reading {
    double second; // of the day, with the hundredths
    int flux;
};

struct logged_day {
    std::vector<day_reading> readings; // in time order once read_logs has finished
    std::vector<double> events;        // separator lines: the time of the sample that follows
};

// Every day found in the logs, by "YYYY-MM-DD", and the day of the last sample line read.
struct log_days {
    std::map<std::string, logged_day> days;
    std::string last_day;
    std::size_t skipped = 0; // lines that are neither sample nor separator lines
};

// "2005-07-14 09:05:03:27 131" (with or without its CR): date, seconds of the day and flux.
bool parse_sample_line(const std::string &line, std::string &date, day_reading &reading);

// Adds one log's lines; call sort_days when all are in.
void read_log(std::istream &in, log_days &into);
void sort_days(log_days &days);

// Where a line from one reading to the next would cross a gap: longer than five times the local
// spacing (the longer of the gaps on either side, so that a change of interval is no gap). Each
// run is [first, last] indices.
struct reading_run {
    std::size_t first;
    std::size_t last;
};
std::vector<reading_run> runs_without_gaps(const std::vector<day_reading> &readings);

// The lowest and highest reading of each of `columns` equal slices of the day that has any.
struct column_envelope {
    int column;
    int lowest;
    int highest;
};
std::vector<column_envelope> envelope(const std::vector<day_reading> &readings, reading_run run, int columns);

// For each reading of the run, the mean of the readings of the `window` seconds up to it.
std::vector<double> running_mean(const std::vector<day_reading> &readings, reading_run run, double window);
