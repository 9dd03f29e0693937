// The network's bursts: each station's found in the archive's logs as vantor-events finds them,
// with the station's own description, and matched across the stations, so that a burst seen by
// several is told from an artefact of one site.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logs/events_search.h"

// When two stations' bursts are one event of the sun.
struct network_matching {
    double peak_seconds = 120.0;       // peaks at most this far apart
    double long_event_seconds = 600.0; // or, both this long or longer, spans that overlap
};

// One station of the archive: its folder's name, description and the days asked for, their
// levels in sfu where a calibration covers them, and the stretches its readings came in.
struct network_station {
    std::string indicator;
    station_description description;
    std::vector<observed_day> days;
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches; // epoch centiseconds, in order
    double least_sun_elevation_deg = 0.0; // the finder's: below it the station sees no burst
};

// Readings further apart than this are two stretches: nothing came between them.
constexpr std::int64_t LONGEST_READING_GAP = 60 * 100;

// The folders of the archive directory (vantor-collect(1), THE ARCHIVE), each a station, with the
// days asked for read from its logs; its station.toml read where there is one. Times are local ones
// of the zone set with use_time_zone. "" or why the directory cannot be read; a station whose
// description does not read is kept without it, its reason added to said.
std::string read_network(const std::string &directory, const day_selection &asked,
                         std::vector<network_station> &stations, std::vector<std::string> &said);

enum class network_status { confirmed, one_station_only, unconfirmed };
// "confirmed", "one station only", "unconfirmed"
const char *status_name(network_status status);

struct station_sighting {
    std::string indicator;
    std::optional<double> frequency_ghz;
    burst_event event; // in sfu where the station is calibrated that day
};

// The sun's event as the network saw it: its begin the earliest station's, its end the latest's,
// its peak and levels those of the station that peaked first; the stations in order of their peaks.
struct network_event {
    burst_event event;
    network_status status = network_status::unconfirmed;
    std::vector<station_sighting> stations;
};

// The stations' bursts (instrument events left out) matched into events, in order of their begins:
// seen by two stations or more, confirmed; by one, while another's readings came and the sun was up
// at that one's site (when its site is known), one station only; else unconfirmed.
std::vector<network_event> match_network(const std::vector<network_station> &stations,
                                         const network_matching &matching);
