/*
 * Writes burst events out as CSV, JSON and a fixed-width text report, for one station's days or
 * for a network's events with their stations' sightings. csv_fields and event_json give the common
 * part of an event, and the public functions add columns or fields around it. The JSON side
 * splices: it cuts the outer brace from a finished object and goes on from there, so event_json
 * must begin and end with a bare brace. CSV and JSON carry the instrument's events too, while the
 * station report passes over them. No state is kept between calls.
 */
#include "logs/events_output.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "logs/calendar.h"
#include "sample/stamp_text.h"

namespace {

// "1012": the UT hour and minute.
std::string ut_minute(std::int64_t centiseconds)
{
    // Times are hundredths of a second from 1970. Seconds are dropped, not rounded: 10:12:59.99
    // gives 1012.
    const std::time_t seconds = static_cast<std::time_t>(centiseconds / 100);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d", utc.tm_hour, utc.tm_min);
    return text;
}

std::string number(double value, const char *format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// ISES event types: 3, a simple microwave burst; 5, a complex one.
char ises_type(burst_kind kind)
{
    return kind == burst_kind::complex ? '5' : '3';
}

// For a burst, why its end was not reached ("" when it was); for an instrument event, what it was.
const char *reason_of(const burst_event &e)
{
    return reason_name(e.reason);
}

// "2026-12-21T10:36:00.50+00:00=69.01;...": each maximum's time and height above the baseline.
std::string maxima_text(const burst_event &e)
{
    std::string text;
    for (int i = 0; i < e.maxima_count; ++i) {
        const burst_maximum &m = e.maxima[static_cast<std::size_t>(i)];
        text += (i > 0 ? ";" : "") + iso_time_of_centiseconds(m.time) + '=' + number(m.above, "%.2f");
    }
    return text;
}

std::string maxima_json(const burst_event &e)
{
    std::string json;
    for (int i = 0; i < e.maxima_count; ++i) {
        const burst_maximum &m = e.maxima[static_cast<std::size_t>(i)];
        json += std::string(i > 0 ? ", " : "") + "{\"time\": \"" + iso_time_of_centiseconds(m.time) +
                "\", \"above\": " + number(m.above, "%.2f") + "}";
    }
    return "[" + json + "]";
}

// The order must match the headers spelled out in events_csv and network_events_csv: 14 columns
// from begin to clipped_seconds. The finder comes after them in the one, and four columns come
// before them in the other.
std::string csv_fields(const burst_event &e)
{
    return iso_time_of_centiseconds(e.begin) + ',' + iso_time_of_centiseconds(e.peak_time) + ',' + iso_time_of_centiseconds(e.end) + ',' +
           number(e.baseline, "%.2f") + ',' + number(e.peak, "%.2f") + ',' + number(e.above, "%.2f") + ',' +
           e.units + ',' + kind_name(e.kind) + ',' + (e.lower_limit ? "true" : "false") + ',' + cut_name(e.cut) +
           ',' + class_name(e.what) + ',' + reason_of(e) + ',' + maxima_text(e) + ',' +
           number(e.clipped_seconds, "%.2f");
}

std::string csv_row(const burst_event &e, const std::string &finder)
{
    return csv_fields(e) + ',' + finder + '\n';
}

std::string megahertz_of(const std::optional<double> &gigahertz)
{
    // Five wide either way, to keep the columns: 2.8 GHz gives 02800, a missing frequency four
    // blanks and a dash.
    return gigahertz ? number(*gigahertz * 1000, "%05.0f") : std::string("    -");
}

// The report form has types for bursts alone: the instrument's stretches are left out of it.
std::size_t bursts_of(const observed_day &day)
{
    std::size_t count = 0;
    for (const burst_event &event : day.events)
        count += event.what == event_class::burst ? 1 : 0;
    return count;
}

// The day's figure is its quiet sun (in sfu, in adu without a calibration), "-" where it was not measured.
std::string day_line(const observed_day &day, const report_station &station, const quiet_sun *sun)
{
    // The dash is padded to 11 characters, the width of a figure with its unit (7 + 1 + 3), so the
    // burst count after it stays in line.
    char figure[32] = "      -    ";
    // adu decides whether there is a figure at all; sfu, when present, is the one shown.
    if (sun && sun->adu)
        std::snprintf(figure, sizeof figure, "%7.1f %s", sun->sfu ? *sun->sfu : *sun->adu, sun->sfu ? "sfu" : "adu");
    char text[128];
    std::snprintf(text, sizeof text, "%-5s %s %05d %s-%s %s %3zu\n", station.code.c_str(), date_text(day.day).c_str(),
                  station.megahertz, ut_minute(day.first).c_str(), ut_minute(day.last).c_str(), figure,
                  bursts_of(day));
    return text;
}

std::string event_fields(const burst_event &e)
{
    // The closing remark joins the cut's name and the clipping: without a cut, 12.3 clipped
    // seconds read "at least, clipped 12 s", and with one its name and a comma come first.
    std::string cut = cut_name(e.cut);
    if (e.lower_limit)
        cut += (cut.empty() ? "" : ", ") + std::string("at least, clipped ") + number(e.clipped_seconds, "%.0f") + " s";
    char text[160];
    // A simple burst of height 69.01 from 10:12 to 10:40 with its peak at 10:36 reads 1012 3 1040
    // = 69.0 1036, the height padded to seven characters; > replaces = when the height is a lower
    // limit.
    std::snprintf(text, sizeof text, "%s %c %s %c %7.1f %s%s%s", ut_minute(e.begin).c_str(), ises_type(e.kind),
                  ut_minute(e.end).c_str(), e.lower_limit ? '>' : '=', e.above, ut_minute(e.peak_time).c_str(),
                  cut.empty() ? "" : " ", cut.c_str());
    return text;
}

std::string event_line(const burst_event &e)
{
    return "      " + event_fields(e) + "\n";
}

// The report's fields with the event's height in its units: stations' units differ.
std::string sighting_line(const station_sighting &seen)
{
    const burst_event &e = seen.event;
    char text[200];
    std::snprintf(text, sizeof text, "      %-5s %s %s %c %s %c %7.1f %s %s\n", seen.indicator.c_str(),
                  megahertz_of(seen.frequency_ghz).c_str(), ut_minute(e.begin).c_str(), ises_type(e.kind),
                  ut_minute(e.end).c_str(), e.lower_limit ? '>' : '=', e.above, e.units, ut_minute(e.peak_time).c_str());
    return text;
}

std::string ut_date(std::int64_t centiseconds)
{
    return date_text(static_cast<int>(centiseconds / 100 / 86400));
}

} // namespace

std::string event_json(const burst_event &e)
{
    const auto text = [](const std::string &value) { return '"' + value + '"'; };
    return "{\"begin\": " + text(iso_time_of_centiseconds(e.begin)) +
           ", \"peak_time\": " + text(iso_time_of_centiseconds(e.peak_time)) +
           ", \"end\": " + text(iso_time_of_centiseconds(e.end)) + ", \"baseline\": " + number(e.baseline, "%.2f") +
           ", \"peak\": " + number(e.peak, "%.2f") + ", \"above\": " + number(e.above, "%.2f") +
           ", \"units\": " + text(e.units) + ", \"kind\": " + text(kind_name(e.kind)) +
           ", \"lower_limit\": " + (e.lower_limit ? "true" : "false") + ", \"cut\": " + text(cut_name(e.cut)) +
           ", \"class\": " + text(class_name(e.what)) + ", \"reason\": " + text(reason_of(e)) +
           ", \"maxima\": " + maxima_json(e) + ", \"clipped_seconds\": " + number(e.clipped_seconds, "%.2f") + "}";
}

std::string event_json(const burst_event &event, const std::string &first_fields)
{
    // Drops the brace of the finished object and puts its own before first_fields, which must hold
    // at least one field, as a comma follows it.
    return "{" + first_fields + ", " + event_json(event).substr(1);
}

std::string events_csv(const std::vector<observed_day> &days)
{
    std::string csv = "begin,peak_time,end,baseline,peak,above,units,kind,lower_limit,cut,class,reason,maxima,"
                      "clipped_seconds,finder\n";
    for (const observed_day &day : days) {
        for (const burst_event &event : day.events)
            csv += csv_row(event, day.finder);
    }
    return csv;
}

std::string events_json(const std::vector<observed_day> &days)
{
    std::string json;
    for (const observed_day &day : days) {
        for (const burst_event &event : day.events) {
            const std::string object = event_json(event);
            // An empty json means that no object has gone before, so this one opens the array. The
            // closing brace is cut and put back after the finder.
            json += (json.empty() ? "[\n  " : ",\n  ") + object.substr(0, object.size() - 1) + ", \"finder\": \"" +
                    day.finder + "\"}";
        }
    }
    return json.empty() ? "[]\n" : json + "\n]\n";
}

std::string events_report(const std::vector<observed_day> &days, const report_station &station,
                          const std::vector<quiet_sun> &suns)
{
    std::string report;
    for (const observed_day &day : days) {
        // Matched by day number, not by position: suns may lack a day, whose line then shows the
        // dash.
        const auto sun = std::find_if(suns.begin(), suns.end(), [&day](const quiet_sun &s) { return s.day == day.day; });
        // A day has its line with or without bursts; the count at its end is the number of event
        // lines that follow.
        report += day_line(day, station, sun == suns.end() ? nullptr : &*sun);
        for (const burst_event &event : day.events) {
            if (event.what == event_class::burst)
                report += event_line(event);
        }
    }
    return report;
}

std::string network_event_json(const network_event &event)
{
    std::string stations;
    for (const station_sighting &seen : event.stations) {
        const std::string frequency = seen.frequency_ghz ? number(*seen.frequency_ghz, "%g") : "null";
        stations += (stations.empty() ? "" : ", ") +
                    event_json(seen.event, "\"indicator\": \"" + seen.indicator + "\", \"frequency_ghz\": " + frequency);
    }
    // status goes in front through event_json and stations at the back in place of the closing
    // brace, so the event's own fields stand between them.
    const std::string object = event_json(event.event, std::string("\"status\": \"") + status_name(event.status) + '"');
    return object.substr(0, object.size() - 1) + ", \"stations\": [" + stations + "]}";
}

std::string network_events_json(const std::vector<network_event> &events)
{
    std::string json;
    for (const network_event &event : events)
        json += (json.empty() ? "[\n  " : ",\n  ") + network_event_json(event);
    return json.empty() ? "[]\n" : json + "\n]\n";
}

std::string network_events_csv(const std::vector<network_event> &events)
{
    std::string csv = "event,status,indicator,frequency_ghz,begin,peak_time,end,baseline,peak,above,units,kind,"
                      "lower_limit,cut,class,reason,maxima,clipped_seconds\n";
    for (std::size_t at = 0; at < events.size(); ++at) {
        // One row for each sighting, with the sighting's own times and heights. Rows of one event
        // share its number, counted from 1; an event without stations leaves no row but uses up
        // its number.
        for (const station_sighting &seen : events[at].stations)
            csv += std::to_string(at + 1) + ',' + status_name(events[at].status) + ',' + seen.indicator + ',' +
                   (seen.frequency_ghz ? number(*seen.frequency_ghz, "%g") : "") + ',' + csv_fields(seen.event) + '\n';
    }
    return csv;
}

std::string network_events_report(const std::vector<network_event> &events)
{
    std::string report;
    for (const network_event &event : events) {
        const burst_event &e = event.event;
        // The date is that of the beginning alone: a burst from 23:50 to 00:10 reads 2350-0010
        // under the first day. The last figure is the number of sighting lines below.
        report += ut_date(e.begin) + ' ' + ut_minute(e.begin) + '-' + ut_minute(e.end) + ' ' + ut_minute(e.peak_time) +
                  ' ' + status_name(event.status) + ' ' + std::to_string(event.stations.size()) + '\n';
        for (const station_sighting &seen : event.stations)
            report += sighting_line(seen);
    }
    return report;
}
