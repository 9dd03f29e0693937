#include "plot/export.h"

#include <optional>

#include "logs/calendar.h"
#include "plot/export_station.h"
#include "logs/time_zone.h"
#include "sample/stamp_text.h"

namespace {

// "YYYY-MM-DDTHH:MM:SS.hh+HH:MM,255,65535,1\n" at the longest.
constexpr std::size_t LONGEST_CSV_LINE = 41;

// "YYYY-MM-DDTHH:MM:SS.hh+HH:MM" of a reading of the day whose midnight is day_calendar.
char *time_and_offset(char *at, std::tm day_calendar, std::int32_t hundredths, int offset)
{
    const int seconds = hundredths / 100;
    day_calendar.tm_hour = seconds / 3600;
    day_calendar.tm_min = seconds / 60 % 60;
    day_calendar.tm_sec = seconds % 60;
    return put_zone_offset(put_iso_time(at, day_calendar, hundredths % 100), offset);
}

// ",131" (",0" to ",65535").
char *put_number(char *at, int number)
{
    *at++ = ',';
    char digits[5];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && count < 5);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

char *flux_and_event(char *at, int flux, std::optional<int> adu, bool event)
{
    at = put_number(at, flux);
    if (adu)
        at = put_number(at, *adu);
    *at++ = ',';
    *at++ = event ? '1' : '0';
    *at++ = '\n';
    return at;
}

} // namespace

std::string csv_of(const std::vector<logged_day> &days, const station_description *station, int full_scale)
{
    const station_description undescribed;
    station_columns more(station ? *station : undescribed);
    std::string csv = (station ? csv_comments(*station, days) : "") + (full_scale ? "time,flux,adu,event" : "time,flux,event") +
                      more.csv_header() + "\n";
    std::size_t readings = 0;
    for (const logged_day &day : days)
        readings += day.readings.size();
    csv.reserve(csv.size() + readings * LONGEST_CSV_LINE); // a day at 100 ms is 30 MB: grown once
    local_clock clock;
    for (const logged_day &day : days) {
        more.begin_day(day.day);
        const std::tm day_calendar = calendar_of_day(day.day);
        std::size_t next_event = 0;
        for (std::size_t i = 0; i < day.readings.size(); ++i) {
            const day_reading &reading = day.readings[i];
            const bool event = next_event < day.events.size() && day.events[next_event] == i;
            next_event += event;
            char line[64 + CSV_FIELDS_SIZE];
            const instant at = clock.at(day.day, reading.hundredths);
            char *end = time_and_offset(line, day_calendar, reading.hundredths, at.offset);
            const std::optional<int> adu =
                full_scale ? std::optional<int>(board_value_of(reading, full_scale)) : std::nullopt;
            end = flux_and_event(end, reading.flux, adu, event);
            end = more.put_csv(end - 1, static_cast<double>(at.hundredths) / 100.0, adu.value_or(reading.flux));
            csv.append(line, static_cast<std::size_t>(end - line));
        }
    }
    return csv;
}
