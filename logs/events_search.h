// The bursts of the days asked for, found in the readings of the logs as one record, so that an
// event is judged the same whether or not it spans midnight or the end of a log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bursts/burst_event.h"
#include "bursts/burst_settings.h"
#include "logs/day_log.h"
#include "station/station_file.h"
#include "station/sun_position.h"

// The finder's settings for the station: the readings' top (the byte's or the board's), its dish's
// mount.
burst_settings finder_settings(const station_description &station, int full_scale);

// "start 3 sigma 20 s; end 2 sigma 30 s; level 600 s; sun above 8 deg; tracking dish; full scale 4095":
// the settings an output names; the sun's height only where the site is known.
std::string finder_text(const burst_settings &settings, bool site_known);

// The sun's elevation at the station's site, for the finder; none without a site.
class site_sun final : public sun_height {
public:
    explicit site_sun(const station_description &station);
    double elevation_deg(std::int64_t centiseconds) override;
    // This, or none where the site is not known.
    sun_height *if_known() { return elevations_ ? this : nullptr; }

private:
    std::optional<sun_elevations> elevations_;
};

// The days asked for with a day more on each bounded side: the day before gives the finder its
// quiet level at midnight, the day after lets an event begun late end where it ends.
day_selection with_neighbours(const day_selection &asked);

// A day asked for that has readings, with the events that began on it (by the station's clock).
struct observed_day {
    int day = 0;                   // day number (calendar.h)
    std::int64_t first = 0;        // its first and last readings, epoch centiseconds
    std::int64_t last = 0;
    double quiet = 0.0;            // the median of its readings outside any event
    const char *units = "adu";     // of quiet and the events' levels: "sfu" once calibrated
    std::string finder;            // the finder's settings the events were found with (finder_text)
    std::vector<burst_event> events;
};

// The days of asked among days (read with with_neighbours(asked)), their local times made instants
// in the zone set with use_time_zone; none when no day asked for has readings. full_scale: the
// readings' top, the byte's or the board's (use_board_values): an event that reaches it is a lower
// limit. The station's site and dish set the finder as the live one is set (finder_settings).
std::vector<observed_day> observed_days(const std::vector<logged_day> &days, const day_selection &asked,
                                        int full_scale, const station_description &station);

// The levels of the days that a calibration of the station covers, in solar flux units.
void in_solar_flux_units(std::vector<observed_day> &days, const station_description &station);
// One event's levels by that calibration.
void in_solar_flux_units(burst_event &event, const station_description &station, const station_calibration &calibration);
// The event in sfu when the station has a calibration for the day it began on, else as it is.
burst_event as_described(burst_event event, const station_description &station);
