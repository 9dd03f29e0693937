// The text the web view sends: readings and events as JSON, framed for Server-Sent Events, times in
// ISO 8601 with the station's zone offset, and text made safe for HTML and JSON.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "sample/escape.h"
#include "sample/flux_sample.h"
#include "station/station_file.h"
#include "web/web_view.h"

// The zone's offset from UTC, in seconds, at that instant: a live reading's own, known from the
// second it was stamped in, so the hour the end of summer time repeats is no question.
int zone_offset_at(std::time_t instant);
// The offset of a local time known only by its stamp (a marker's reading): in the repeated hour
// the instant nearer to now, which for a reading of this run is its own.
int zone_offset_of(const flux_sample &sample, std::time_t now);

// The reading in solar flux units on a day the station has a calibration for; none on another.
std::optional<double> sample_sfu(const station_description &station, const flux_sample &sample);
// A figure in solar flux units as the web view sends it: "131.4", or null.
std::string sfu_json(std::optional<double> sfu);

// {"seq":1234,"time":"2026-12-23T10:15:03.27+00:00","flux":131}, with "adu":526 after the flux for
// a board of more than 8 bits and "sfu":87.5 at the end when it is known
std::string reading_json(const flux_sample &sample, std::uint64_t sequence, int offset_seconds,
                         std::optional<double> sfu = std::nullopt);

// One event of the stream: a reading carries its number as its id; the others are named and keep
// the id of the reading before them.
std::string reading_event(std::uint64_t sequence, std::string_view json);
std::string named_event(std::string_view name, std::string_view json);

// "ON", "OFF" or "ERR", as the status field shows it.
const char *log_state_word(log_state state);

// {"highest":{"time":...,"flux":...,"sfu":...},"lowest":{...}}, or null before the first reading;
// "sfu" null on a day without a calibration.
std::string extremes_json(const station_facts &facts, std::time_t now, const station_description &station);
