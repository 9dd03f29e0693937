/*
 * Builds the CSV as one string in memory, writing digits straight into a small buffer. Each helper
 * takes the place to write at and returns the place after its last character, so that csv_of can
 * chain them. One clock serves all the days: it settles a repeated autumn hour by the instant it
 * gave before, so readings must come in time order.
 */
#include "plot/export.h"

#include <cstdlib>
#include <cstring>

#include "plot/calendar.h"
#include "plot/time_zone.h"

namespace {

char *two_digits(char *at, int value)
{
    *at++ = static_cast<char>('0' + value / 10);
    *at++ = static_cast<char>('0' + value % 10);
    return at;
}

// "HH:MM:SS.hh+HH:MM"
char *time_and_offset(char *at, std::int32_t hundredths, int offset)
{
    // 3690327 is 36903 s and 27 hundredths, written 10:15:03.27.
    const int seconds = hundredths / 100;
    at = two_digits(at, seconds / 3600);
    *at++ = ':';
    at = two_digits(at, seconds / 60 % 60);
    *at++ = ':';
    at = two_digits(at, seconds % 60);
    *at++ = '.';
    at = two_digits(at, hundredths % 100);
    *at++ = offset < 0 ? '-' : '+';
    at = two_digits(at, std::abs(offset) / 3600);
    *at++ = ':';
    return two_digits(at, std::abs(offset) / 60 % 60);
}

char *flux_and_event(char *at, int flux, bool event)
{
    *at++ = ',';
    // Both tests look at the whole flux, so leading zeros go and inner ones stay: 7 gives "7", 105
    // gives "105".
    if (flux >= 100)
        *at++ = static_cast<char>('0' + flux / 100);
    if (flux >= 10)
        *at++ = static_cast<char>('0' + flux / 10 % 10);
    *at++ = static_cast<char>('0' + flux % 10);
    *at++ = ',';
    *at++ = event ? '1' : '0';
    *at++ = '\n';
    return at;
}

} // namespace

std::string csv_of(const std::vector<logged_day> &days)
{
    std::string csv = "time,flux,event\n";
    local_clock clock;
    for (const logged_day &day : days) {
        const std::string date = date_text(day.day) + "T";
        std::size_t next_event = 0;
        for (std::size_t i = 0; i < day.readings.size(); ++i) {
            const day_reading &reading = day.readings[i];
            // The indexes in events must ascend without repeats: the cursor moves on only when its
            // index is met.
            const bool event = next_event < day.events.size() && day.events[next_event] == i;
            next_event += event;
            char line[64];
            std::memcpy(line, date.data(), date.size());
            char *end = time_and_offset(line + date.size(), reading.hundredths, clock.at(day.day, reading.hundredths).offset);
            end = flux_and_event(end, reading.flux, event);
            csv.append(line, static_cast<std::size_t>(end - line));
        }
    }
    return csv;
}
