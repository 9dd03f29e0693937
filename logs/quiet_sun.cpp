/*
 * Works out the quiet sun's level for each observed day and writes the results as CSV or JSON. For
 * a day, the readings taken during bursts are dropped, the rest go to find_day_levels with the
 * day's bounds and the station's site, and the level found is converted to sfu when a calibration
 * applies. A day that cannot be measured keeps its entry, with no numbers and the reason in how.
 * Instants are epoch seconds here, while burst times are centiseconds.
 */
#include "logs/quiet_sun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "logs/calendar.h"
#include "logs/time_zone.h"
#include "sample/escape.h"
#include "station/calibration.h"

namespace {

std::string ut_clock(double instant)
{
    // Rounded to the nearest second before the seconds are cut off: 12:34:59.6 shows as 12:35,
    // 12:34:59.4 as 12:34.
    const auto seconds = static_cast<std::time_t>(std::llround(instant));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d UT", utc.tm_hour, utc.tm_min);
    return text;
}

std::string minutes_text(double seconds)
{
    return std::to_string(static_cast<long>(std::lround(seconds / 60))) + " min";
}

bool in_an_event(const std::vector<burst_event> &events, std::int64_t centiseconds)
{
    return std::any_of(events.begin(), events.end(), [centiseconds](const burst_event &event) {
        return centiseconds >= event.begin && centiseconds <= event.end;
    });
}

// The day's readings as instants, those during a burst left out.
std::vector<timed_reading> quiet_readings(const logged_day &day, const std::vector<burst_event> &events)
{
    local_clock clock;
    std::vector<timed_reading> readings;
    readings.reserve(day.readings.size());
    for (const day_reading &reading : day.readings) {
        // Compared with the bursts as whole centiseconds, both ends of a burst included, and only
        // then turned into seconds.
        const std::int64_t centiseconds = clock.at(day.day, reading.hundredths).hundredths;
        if (!in_an_event(events, centiseconds))
            readings.push_back({static_cast<double>(centiseconds) / 100, static_cast<double>(reading.flux)});
    }
    return readings;
}

// A burst over the readings the sun's level is taken from, which leaves none of them quiet.
const burst_event *event_over(const std::vector<burst_event> &events, const day_levels &levels)
{
    // One burst must span the whole window; two that cover it between them do not count. A middle
    // of 43200 and a half width of 600 need a burst beginning by 4260000 and ending no earlier
    // than 4380000 centiseconds. The pointer returned points into events, so that vector must
    // outlive it unchanged.
    const double from = levels.sun_middle - levels.sun_half_width, to = levels.sun_middle + levels.sun_half_width;
    const auto over = std::find_if(events.begin(), events.end(), [from, to](const burst_event &event) {
        return static_cast<double>(event.begin) / 100 <= from && static_cast<double>(event.end) / 100 >= to;
    });
    return over == events.end() ? nullptr : &*over;
}

std::string how_measured(const level_choice &choice, const day_levels &levels)
{
    const std::string readings = std::to_string(levels.sun_readings) + " readings within " +
                                 minutes_text(levels.sun_half_width) + " of ";
    if (choice.mount == antenna_mount::drift_scan)
        return "fixed dish: " + readings + "the passage's peak at " + ut_clock(levels.sun_middle) + ", bursts left out";
    return "tracking dish: " + readings + "the transit at " + ut_clock(levels.transit) + ", bursts left out";
}

quiet_sun quiet_sun_of(const logged_day &day, const std::vector<burst_event> &events, const station_description &station)
{
    quiet_sun found;
    found.day = day.day;
    if (!station.site) {
        found.how = "not measured: the station's file gives no site, where the sun's transit is worked out from";
        return found;
    }
    local_clock clock;
    // The day ends where the next one begins on the local clock, not 86400 seconds later, since a
    // change of clocks makes a day shorter or longer.
    const double from = static_cast<double>(clock.at(day.day, 0).hundredths) / 100;
    const double to = static_cast<double>(clock.at(day.day + 1, 0).hundredths) / 100;
    const level_choice choice = station_level_choice(station);
    day_levels levels;
    // On failure, levels is still read: event_over takes the window from it to tell whether a
    // burst explains the failure. If none does, find_day_levels' own reason is given.
    if (const std::string wrong = find_day_levels(quiet_readings(day, events), *station.site, from, to, choice, levels);
        !wrong.empty()) {
        const burst_event *covering = event_over(events, levels);
        found.how = "not measured: " + (covering ? "a burst from " + ut_clock(static_cast<double>(covering->begin) / 100) +
                                                       " to " + ut_clock(static_cast<double>(covering->end) / 100) +
                                                       " covers where the sun's level is taken"
                                                 : wrong);
        return found;
    }
    found.adu = levels.sun;
    found.how = how_measured(choice, levels);
    // Without a calibration the level in adu still stands; only sfu stays empty, and how says so.
    if (const station_calibration *calibration = calibration_of_day(station, day.day))
        found.sfu = flux_sfu(station, *calibration, levels.sun);
    else
        found.how += "; no calibration on or before the day, so no sfu";
    return found;
}

std::string number_or(const std::optional<double> &value, const char *none)
{
    if (!value)
        return none;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *value);
    return text;
}

// A CSV field: quoted, its quotes doubled, as the how holds commas.
std::string csv_field(const std::string &text)
{
    // For example, a "b" becomes "a ""b""".
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace

std::vector<quiet_sun> quiet_suns(const std::vector<logged_day> &read, const std::vector<observed_day> &days,
                                  const station_description &station)
{
    // The bursts of all the days are pooled, so one that runs past midnight also leaves out the
    // next day's readings.
    std::vector<burst_event> events;
    for (const observed_day &day : days)
        events.insert(events.end(), day.events.begin(), day.events.end());
    std::vector<quiet_sun> found;
    for (const observed_day &day : days) {
        // An observed day with no logged day of the same number gets no entry at all, unlike one
        // that could not be measured.
        const auto logged =
            std::find_if(read.begin(), read.end(), [&day](const logged_day &d) { return d.day == day.day; });
        if (logged != read.end())
            found.push_back(quiet_sun_of(*logged, events, station));
    }
    return found;
}

std::string quiet_sun_csv(const std::vector<quiet_sun> &days)
{
    std::string csv = "date,sfu,adu,how\n";
    for (const quiet_sun &day : days)
        csv += date_text(day.day) + ',' + number_or(day.sfu, "") + ',' + number_or(day.adu, "") + ',' +
               csv_field(day.how) + '\n';
    return csv;
}

std::string quiet_sun_json(const std::vector<quiet_sun> &days)
{
    // Still empty only before the first entry, which decides between a plain line break and a
    // comma. With no days the result is [] and a line end.
    std::string json;
    for (const quiet_sun &day : days)
        json += std::string(json.empty() ? "\n  " : ",\n  ") + "{\"date\": \"" + date_text(day.day) +
                "\", \"sfu\": " + number_or(day.sfu, "null") + ", \"adu\": " + number_or(day.adu, "null") +
                ", \"how\": " + json_string(day.how) + "}";
    return "[" + json + (json.empty() ? "]\n" : "\n]\n");
}
