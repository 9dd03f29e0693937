#include "sample/stamp_text.h"

#include <cstdio>

int format_date(const flux_sample &sample, char (&text)[STAMP_TEXT_SIZE])
{
    return std::snprintf(text, sizeof text, "%04d-%02d-%02d", sample.date.year, sample.date.month, sample.date.day);
}

int format_time_of_day(const flux_sample &sample, char (&text)[STAMP_TEXT_SIZE])
{
    return std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", sample.time.hour, sample.time.minute,
                         sample.time.second, sample.time.hundredths);
}

int format_stamp(const flux_sample &sample, char (&text)[STAMP_TEXT_SIZE])
{
    char date[STAMP_TEXT_SIZE];
    char time[STAMP_TEXT_SIZE];
    format_date(sample, date);
    format_time_of_day(sample, time);
    return std::snprintf(text, sizeof text, "%s %s", date, time);
}

std::tm calendar_of(const flux_sample &sample)
{
    std::tm calendar{};
    calendar.tm_year = sample.date.year - 1900;
    calendar.tm_mon = sample.date.month - 1;
    calendar.tm_mday = sample.date.day;
    calendar.tm_hour = sample.time.hour;
    calendar.tm_min = sample.time.minute;
    calendar.tm_sec = sample.time.second;
    calendar.tm_isdst = -1;
    return calendar;
}
