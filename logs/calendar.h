// Days as numbers, counted from 1970-01-01, so that ranges of days are plain arithmetic.
#pragma once

#include <ctime>
#include <string>

#include "sample/flux_sample.h"

int day_number(int year, int month, int day);
int day_of(const flux_sample &sample);
// The day's midnight as a calendar.
std::tm calendar_of_day(int day);
// "2026-12-21"
std::string date_text(int day);
// The day of an instant in the local zone.
int local_day_of_time(std::time_t when);
// Today's number in the local zone.
int local_today();
// The local midnight that begins the day days_after the instant's day.
std::time_t local_midnight(std::time_t when, int days_after = 0);
// A real date written "YYYY-MM-DD"; false for anything else (2026-02-30 too).
bool parse_date(const std::string &text, int &day);
