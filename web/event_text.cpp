/*
 * Turns readings, extremes and log states into the JSON and Server-Sent Events text that clients
 * get. A reading's time needs its zone offset: either from a known instant, or worked back from
 * the local stamp alone, with now to settle a repeated hour. The functions keep no state between
 * calls.
 */
#include "web/event_text.h"

#include <cstdio>
#include <cstdlib>

#include "logs/calendar.h"
#include "sample/stamp_text.h"
#include "station/calibration.h"

namespace {

bool same_wall_clock(const std::tm &a, const std::tm &b)
{
    // mktime rewrites a time whose summer flag does not fit, so a changed day, hour or minute
    // marks a wrong guess.
    return a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour && a.tm_min == b.tm_min;
}

std::string sample_json(const flux_sample &sample, std::time_t now, const station_description &station)
{
    return "{\"time\":\"" + iso_time(sample, zone_offset_of(sample, now)) + "\",\"flux\":" +
           std::to_string(sample.flux) + ",\"sfu\":" + sfu_json(sample_sfu(station, sample)) + "}";
}

} // namespace

int zone_offset_at(std::time_t instant)
{
    std::tm local;
    localtime_r(&instant, &local);
    return static_cast<int>(local.tm_gmtoff);
}

int zone_offset_of(const flux_sample &sample, std::time_t now)
{
    std::tm wanted = calendar_of(sample);
    const std::time_t as_if_utc = timegm(&wanted);
    // Filled afresh, since timegm may have changed the fields it was given.
    wanted = calendar_of(sample);
    bool found = false;
    std::time_t chosen = 0;
    // The instants at which the zone's clock showed this time: with summer time and without.
    for (int summer : {0, 1}) {
        std::tm trial = wanted;
        trial.tm_isdst = summer;
        const std::time_t instant = mktime(&trial);
        if (!same_wall_clock(trial, wanted))
            continue;
        // In the repeated hour both guesses pass and the nearer to now wins; on a tie the first,
        // without summer time, stays.
        if (!found || std::llabs(instant - now) < std::llabs(chosen - now))
            chosen = instant;
        found = true;
    }
    if (!found) { // a time the change to summer time skips: the clock had not yet been put forward
        std::tm trial = wanted;
        trial.tm_isdst = 0;
        chosen = mktime(&trial);
    }
    // A stamp of 10:15 whose instant is 09:15 UTC gives 3600, positive east of Greenwich.
    return static_cast<int>(as_if_utc - chosen);
}

std::optional<double> sample_sfu(const station_description &station, const flux_sample &sample)
{
    const station_calibration *calibration = calibration_of_day(station, day_of(sample));
    if (!calibration)
        return std::nullopt;
    // The calibration's levels are in the board's own units where it has more than 8 bits.
    return flux_sfu(station, *calibration, sample.full_scale > 0 ? sample.full : sample.flux);
}

std::string sfu_json(std::optional<double> sfu)
{
    if (!sfu)
        return "null";
    char text[32];
    // One decimal, rounded: 87.46 is sent as 87.5.
    std::snprintf(text, sizeof text, "%.1f", *sfu);
    return text;
}

std::string reading_json(const flux_sample &sample, std::uint64_t sequence, int offset_seconds, std::optional<double> sfu)
{
    // A board of more than 8 bits: its own value beside the byte the panel shows.
    const std::string adu = sample.full_scale > 0 ? ",\"adu\":" + std::to_string(sample.full) : "";
    // Without a figure the "sfu" key is left out altogether, whereas sample_json sends it as null.
    return "{\"seq\":" + std::to_string(sequence) + ",\"time\":\"" + iso_time(sample, offset_seconds) +
           "\",\"flux\":" + std::to_string(sample.flux) + adu + (sfu ? ",\"sfu\":" + sfu_json(sfu) : "") + "}";
}

std::string reading_event(std::uint64_t sequence, std::string_view json)
{
    // The blank line ends the event, so json must hold no line break. A client that reconnects
    // sends the id back as Last-Event-ID, from which the stream resumes.
    std::string event = "id: " + std::to_string(sequence) + "\ndata: ";
    event.append(json);
    event += "\n\n";
    return event;
}

std::string named_event(std::string_view name, std::string_view json)
{
    std::string event = "event: ";
    event.append(name);
    event += "\ndata: ";
    event.append(json);
    event += "\n\n";
    return event;
}

const char *log_state_word(log_state state)
{
    switch (state) {
    case log_state::on:
        return "ON";
    case log_state::failing:
        return "ERR";
    case log_state::off:
        break;
    }
    return "OFF";
}

std::string extremes_json(const station_facts &facts, std::time_t now, const station_description &station)
{
    // Until then highest and lowest hold no reading to show.
    if (!facts.has_extremes)
        return "null";
    return "{\"highest\":" + sample_json(facts.highest, now, station) +
           ",\"lowest\":" + sample_json(facts.lowest, now, station) + "}";
}
