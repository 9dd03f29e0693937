// The station's log line, written by the log and read back by the plot and the export:
// "2005-07-14 09:05:03:27 131", a colon before the hundredths, the flux as three digits. A board
// whose range is above 255 adds its own value, as many digits as its range has:
// "2026-12-24 10:15:03:27 131 0526" for max=1023.
#pragma once

#include <cstddef>
#include <string_view>

#include "sample/flux_sample.h"

// A sample line's characters before its line end (years of four digits), without a board's value.
constexpr std::size_t SAMPLE_LINE_LENGTH = 26;
// A board's value has at least three digits (a range above 255) and at most five (65535).
constexpr int FEWEST_FULL_DIGITS = 3;
constexpr int MOST_FULL_DIGITS = 5;
// Room for the longest line the format can give, with its line end.
constexpr std::size_t LOG_LINE_SIZE = 64;
// The marker reset's line.
constexpr const char SEPARATOR_LINE[] = "-----------\n";

// Formats the sample line, with its "\n", into buffer; returns its length.
int format_log_line(const flux_sample &sample, char (&buffer)[LOG_LINE_SIZE]);

enum class log_line_kind { sample, separator, other };

// The digits of a board's value for a board of this range (4 for 1023 and 4095); 0 for 255 and less.
int full_digits(int full_scale);

// One line without its "\n"; a CR before it (a log copied through DOS) is allowed. Fixed width: a
// line of another length, with anything out of place, or with a date, time or flux that cannot be
// (a 30 February, a 25th hour, a flux of 256) is other; so is a board's value of other than 3 to 5
// digits. sample is set for a sample line only. The line does not say the board's range, only how
// many digits it has: full_scale is the largest value of as many (9999 for "0526"), 0 without one.
log_line_kind parse_log_line(std::string_view line, flux_sample &sample);

// parse_log_line over the lines of a log, one after another: a log's lines share their date for a
// whole day, so a date written as on the line before is taken from it rather than parsed again.
class log_line_parser {
public:
    log_line_kind parse(std::string_view line, flux_sample &sample);

private:
    char date_text_[10] = {}; // of the last line whose date was parsed; empty before the first
    bool date_valid_ = false;
    flux_date date_{};
};
