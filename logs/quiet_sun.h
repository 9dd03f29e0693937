// The day's quiet-sun flux: one figure a day with the sun observed, to set beside an observatory's
// daily values. A fixed dish's is its level at the passage's peak, a tracking dish's its level
// around the transit (local noon), each as vantor-calibrate takes the sun's level, the bursts'
// readings left out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "logs/day_log.h"
#include "logs/events_search.h"
#include "station/station_file.h"

struct quiet_sun {
    int day = 0;                 // day number (calendar.h)
    std::optional<double> adu;   // the sun's level, none when it could not be measured
    std::optional<double> sfu;   // the same by the day's calibration, none without one
    std::string how;             // how it was measured, or why it was not
};

// The quiet sun of each observed day, from its readings among read (those of the logs, local times,
// the zone set with use_time_zone), the events found in them left out.
std::vector<quiet_sun> quiet_suns(const std::vector<logged_day> &read, const std::vector<observed_day> &days,
                                  const station_description &station);

// "date,sfu,adu,how" and a row a day, sfu and adu empty where not known.
std::string quiet_sun_csv(const std::vector<quiet_sun> &days);
// [{"date": "2026-12-21", "sfu": 153.2, "adu": 153.0, "how": "..."}, ...], null where not known.
std::string quiet_sun_json(const std::vector<quiet_sun> &days);
