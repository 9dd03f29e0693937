/*
 * Writes sample stamps and ISO 8601 times as text. The log's form goes through snprintf into the
 * caller's buffer. The ISO form is put down digit by digit, each helper returning the end where
 * the next one goes on, and every ISO string passes through iso_text.
 */
#include "sample/stamp_text.h"

#include <cstdio>
#include <cstdlib>

namespace {

char *put_digits(char *at, int value, int count)
{
    // Filled from the right, so short values get leading zeros: 5 with count 2 gives "05".
    for (int place = count - 1; place >= 0; --place) {
        at[place] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + count;
}

std::string iso_text(const std::tm &calendar, int hundredths, int offset_seconds)
{
    // Exactly 22 + 6 characters with no room for a NUL, so the string is built from its two ends.
    char text[ISO_TIME_LENGTH + ZONE_OFFSET_LENGTH];
    char *const end = put_zone_offset(put_iso_time(text, calendar, hundredths), offset_seconds);
    return std::string(text, end);
}

std::string local_iso_text(std::time_t when, int hundredths)
{
    std::tm local;
    localtime_r(&when, &local);
    // The offset in force at that instant, so summer and winter times each get their own.
    return iso_text(local, hundredths, static_cast<int>(local.tm_gmtoff));
}

} // namespace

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
    // tm counts years from 1900 and months from 0: July 2005 becomes 105 and 6.
    calendar.tm_year = sample.date.year - 1900;
    calendar.tm_mon = sample.date.month - 1;
    calendar.tm_mday = sample.date.day;
    calendar.tm_hour = sample.time.hour;
    calendar.tm_min = sample.time.minute;
    calendar.tm_sec = sample.time.second;
    calendar.tm_isdst = -1;
    return calendar;
}

char *put_iso_time(char *at, const std::tm &calendar, int hundredths)
{
    at = put_digits(at, calendar.tm_year + 1900, 4);
    *at++ = '-';
    at = put_digits(at, calendar.tm_mon + 1, 2);
    *at++ = '-';
    at = put_digits(at, calendar.tm_mday, 2);
    *at++ = 'T';
    at = put_digits(at, calendar.tm_hour, 2);
    *at++ = ':';
    at = put_digits(at, calendar.tm_min, 2);
    *at++ = ':';
    at = put_digits(at, calendar.tm_sec, 2);
    *at++ = '.';
    return put_digits(at, hundredths, 2);
}

char *put_zone_offset(char *at, int offset_seconds)
{
    // The sign is written separately: -12600 seconds gives 210 minutes, then "-03:30". Odd seconds
    // are dropped.
    const int minutes = std::abs(offset_seconds) / 60;
    *at++ = offset_seconds < 0 ? '-' : '+';
    at = put_digits(at, minutes / 60, 2);
    *at++ = ':';
    return put_digits(at, minutes % 60, 2);
}

std::string iso_time(const flux_sample &sample, int offset_seconds)
{
    // The clock fields are not shifted by the offset, which is only appended.
    return iso_text(calendar_of(sample), sample.time.hundredths, offset_seconds);
}

std::string iso_time_of(std::time_t when)
{
    return local_iso_text(when, 0);
}

std::string iso_time_of_centiseconds(std::int64_t centiseconds)
{
    // 12345 splits into second 123 and hundredths 45.
    return local_iso_text(static_cast<std::time_t>(centiseconds / 100), static_cast<int>(centiseconds % 100));
}
