// A sample's time stamp as text, the one way the log, the status fields, the chart's labels and
// the markers all write it: "2005-07-14", "09:05:03:27" (a colon before the hundredths).
#pragma once

#include <cstddef>
#include <ctime>

#include "sample/flux_sample.h"

constexpr std::size_t STAMP_TEXT_SIZE = 32;

// Each returns the length of the text.
int format_date(const flux_sample &sample, char (&text)[STAMP_TEXT_SIZE]);
int format_time_of_day(const flux_sample &sample, char (&text)[STAMP_TEXT_SIZE]);
// "2005-07-14 09:05:03:27"
int format_stamp(const flux_sample &sample, char (&text)[STAMP_TEXT_SIZE]);

// The sample's date and time of day as a calendar (seconds, no zone, tm_isdst −1: unknown).
std::tm calendar_of(const flux_sample &sample);
