// A sample's time stamp as text, the one way the log, the status fields, the chart's labels and
// the markers all write it: "2005-07-14", "09:05:03:27" (a colon before the hundredths); and the
// one way the web view and the exports write a time in ISO 8601: "2005-07-14T09:05:03.27+02:00".
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "sample/flux_sample.h"

constexpr std::size_t STAMP_TEXT_SIZE = 32;

// Each returns the length of the text.
int format_date(const flux_sample &sample, char (&text)[STAMP_TEXT_SIZE]);
int format_time_of_day(const flux_sample &sample, char (&text)[STAMP_TEXT_SIZE]);
// "2005-07-14 09:05:03:27"
int format_stamp(const flux_sample &sample, char (&text)[STAMP_TEXT_SIZE]);

// The sample's date and time of day as a calendar (seconds, no zone, tm_isdst −1: unknown).
std::tm calendar_of(const flux_sample &sample);

// "2005-07-14T09:05:03.27" for the calendar's date and time of day with these hundredths, at at
// (no NUL); returns the end. Years of four digits.
constexpr std::size_t ISO_TIME_LENGTH = 22;
char *put_iso_time(char *at, const std::tm &calendar, int hundredths);
// "+02:00", "-03:30": an offset from UTC, at at (no NUL); returns the end.
constexpr std::size_t ZONE_OFFSET_LENGTH = 6;
char *put_zone_offset(char *at, int offset_seconds);

// The sample's stamp at this offset from UTC: "2026-12-23T10:15:03.27+00:00".
std::string iso_time(const flux_sample &sample, int offset_seconds);
// The same for an instant of the wall clock, in the local zone, with hundredths 00.
std::string iso_time_of(std::time_t when);
// The same for an instant in centiseconds since the epoch (a burst's times, a reading's), with its
// hundredths.
std::string iso_time_of_centiseconds(std::int64_t centiseconds);
