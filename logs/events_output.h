// The events found, written for the field's tools (CSV for pandas and spreadsheets, JSON for
// scripts) and as a report a day in the manner of the ISES single-frequency radio event code.
// Times are instants of the zone set with use_time_zone.
#pragma once

#include <string>
#include <vector>

#include "logs/events_search.h"
#include "logs/network_events.h"
#include "logs/quiet_sun.h"

// "begin,peak_time,end,baseline,peak,above,units,kind,lower_limit,cut,class,reason,maxima,
// clipped_seconds,finder", a row an event; the times in ISO 8601 with the zone's offset, as
// vantor-export writes them; the finder's settings named in each row.
std::string events_csv(const std::vector<observed_day> &days);
// A list of objects with the keys and values of the CSV's columns (lower_limit a boolean, maxima
// a list of objects with time and above).
std::string events_json(const std::vector<observed_day> &days);
// One of the list's objects, on one line.
std::string event_json(const burst_event &event);
// The same with fields of the caller's own put first ("\"phase\": \"begin\"").
std::string event_json(const burst_event &event, const std::string &first_fields);

// The report's station indicator and the receiver's frequency.
struct report_station {
    std::string code;
    int megahertz = 0;
};

// A day line, then a line an event, in fixed fields and UT (the manual page has the layout); the
// day line's figure is the day's quiet sun among suns, "-" where there is none:
//   VANT  2026-12-21 11200 0000-2359   112.0 sfu   2
//         1012 3 1025 =    35.2 1014
//         2350 5 0012 >   143.0 2351 end of record
std::string events_report(const std::vector<observed_day> &days, const report_station &station,
                          const std::vector<quiet_sun> &suns);

// The network's events (match_network): a row a station's sighting, "event,status,indicator,
// frequency_ghz," and the station's event's columns as events_csv writes them but the finder; the
// event's number the same on the rows of one event.
std::string network_events_csv(const std::vector<network_event> &events);
// A list of objects: the network event's own fields as event_json writes them, with "status" first
// and "stations" last, a list of each station's event with "indicator" and "frequency_ghz" first.
std::string network_events_json(const std::vector<network_event> &events);
// One of the list's objects, on one line.
std::string network_event_json(const network_event &event);
// A line an event (its date, begin, end and peak in UT, its status and how many stations saw it),
// then a line a station, its indicator and frequency in MHz before the event line of the report:
//   2026-12-21 1012-1025 1014 confirmed 2
//         VANT1 11200 1012 3 1025 =    35.2 sfu 1014
std::string network_events_report(const std::vector<network_event> &events);
