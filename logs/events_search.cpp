/*
 * Turns logged days into observed days in two passes over the same readings. The first feeds the
 * readings of all the days given, as instants, to one burst finder; the second gives the readings
 * of the days asked for to a day_watch each, which needs the finished events to leave them out of
 * the day's quiet median. Events are then filed under the local day they began on. Levels come out
 * in adu, and the functions at the end convert them in place where a calibration covers the day.
 */
#include "logs/events_search.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

#include "bursts/burst_finder.h"
#include "logs/calendar.h"
#include "logs/time_zone.h"
#include "station/calibration.h"

namespace {

// All days' readings in time order, as instants: each day's local stamps read on one clock, so
// that the hour that comes twice keeps its order.
template <class Visit>
void for_each_instant(const std::vector<logged_day> &days, Visit visit)
{
    // A fresh clock for each walk, shared by all its days: both passes start alike and so give a
    // reading the same instant.
    local_clock clock;
    for (const logged_day &day : days)
        for (const day_reading &r : day.readings)
            visit(day, reading{clock.at(day.day, r.hundredths).hundredths, r.flux});
}

// The first and last days asked for, as far as the days read tell them.
std::pair<int, int> asked_range(const std::vector<logged_day> &days, const day_selection &asked)
{
    // The days must not be empty, as front and back are read here; observed_days returns before
    // this when they are.
    const int last = asked.last ? *asked.last : days.back().day;
    if (asked.first)
        return {*asked.first, last};
    // With last 100 and a count of 3 the range is 98 to 100; a count of 0 reaches back to the
    // first day read.
    return {asked.count > 0 ? last - asked.count + 1 : days.front().day, last};
}

int local_day_of(std::int64_t centiseconds)
{
    return local_day_of_time(static_cast<std::time_t>(centiseconds / 100));
}

// Events are in time order and do not overlap: the first one not ended by then is the only
// candidate.
std::vector<burst_event>::const_iterator first_not_ended(std::int64_t centiseconds,
                                                         const std::vector<burst_event> &events)
{
    // An event whose end equals the instant is not yet ended, so the reading at its end still
    // belongs to it.
    return std::lower_bound(events.begin(), events.end(), centiseconds,
                            [](const burst_event &e, std::int64_t t) { return e.end < t; });
}

// A day's first and last instants and its quiet median. A log's flux is a whole number up to the
// full scale: the median is found from a count of each value of the readings outside the events.
// The readings are in time order but for a clock set back, so the candidate event moves with them.
class day_watch {
public:
    // The events are held by reference and through an iterator: they must outlive the watch and
    // not change meanwhile. One slot more than the full scale gives the full scale itself a place.
    day_watch(const std::vector<burst_event> &events, int full_scale)
        : events_(events), candidate_(events.begin()), counts_(static_cast<std::size_t>(full_scale) + 1),
          full_scale_(full_scale)
    {
    }

    void take(const reading &r)
    {
        // The loop below only moves forward, so after a step back in time the candidate is
        // searched for again; otherwise readings inside an event already passed would count as
        // quiet.
        if (!first_)
            first_ = r.centiseconds;
        else if (r.centiseconds < last_)
            candidate_ = first_not_ended(r.centiseconds, events_);
        last_ = r.centiseconds;
        while (candidate_ != events_.end() && candidate_->end < r.centiseconds)
            ++candidate_;
        if (candidate_ == events_.end() || r.centiseconds < candidate_->begin) {
            // The clamp keeps the index within the counts: a reading above the full scale is
            // counted at the full scale.
            ++counts_[static_cast<std::size_t>(std::clamp(r.flux, 0, full_scale_))];
            ++quiet_;
        }
    }

    std::int64_t first() const { return *first_; }
    std::int64_t last() const { return last_; }

    // The value at rank quiet / 2 of the sorted quiet readings.
    double quiet_median() const
    {
        // Adds up the counts until they pass the rank. Quiet readings 5, 5, 7, 9 give rank 2: the
        // sum is 2 after the fives, which is not enough, and 3 at 7, so the median is 7, the upper
        // of the middle two. A day wholly inside events has no quiet readings and gives 0.
        std::size_t below = 0;
        for (std::size_t flux = 0; flux < counts_.size(); ++flux) {
            below += counts_[flux];
            if (below > quiet_ / 2)
                return static_cast<double>(flux);
        }
        return 0.0;
    }

private:
    const std::vector<burst_event> &events_;
    std::vector<burst_event>::const_iterator candidate_;
    std::vector<std::size_t> counts_;
    int full_scale_;
    std::size_t quiet_ = 0;
    // Empty until the first reading; first() may be called only after a take.
    std::optional<std::int64_t> first_;
    std::int64_t last_ = 0;
};

} // namespace

burst_settings finder_settings(const station_description &station, int full_scale)
{
    burst_settings settings;
    settings.full_scale = full_scale;
    settings.tracking = station.mount == antenna_mount::tracking;
    // The last calibration listed sets the sky level for the whole search, whichever days are
    // read; without one the settings keep their own default.
    if (!station.calibrations.empty())
        settings.sky_level = station.calibrations.back().sky;
    return settings;
}

std::string finder_text(const burst_settings &settings, bool site_known)
{
    char text[192];
    std::snprintf(text, sizeof text, "start %g sigma %g s; end %g sigma %g s; level %g s; ", settings.start_sigma,
                  settings.confirm_sigma_seconds, settings.end_sigma, settings.end_hold_seconds,
                  settings.window_seconds);
    std::string named = text;
    if (site_known) {
        std::snprintf(text, sizeof text, "sun above %g deg; ", settings.least_sun_elevation_deg);
        named += text;
    }
    return named + (settings.tracking ? "tracking dish" : "fixed dish") + "; full scale " +
           std::to_string(settings.full_scale);
}

site_sun::site_sun(const station_description &station)
{
    // Without a site the optional stays empty, if_known gives null, and elevation_deg must not be
    // called.
    if (station.site)
        elevations_.emplace(*station.site);
}

double site_sun::elevation_deg(std::int64_t centiseconds)
{
    return elevations_->at(static_cast<double>(centiseconds) / 100.0);
}

day_selection with_neighbours(const day_selection &asked)
{
    day_selection wider = asked;
    // A count back from a fixed last day is made a first day before the bounds move, or moving the
    // last day would shift the whole range. Last 100 with a count of 3 becomes 98 to 100, then 97
    // to 101.
    if (wider.count > 0 && wider.last) {
        wider.first = *wider.last - wider.count + 1;
        wider.count = 0;
    }
    if (wider.first)
        *wider.first -= 1;
    if (wider.last)
        *wider.last += 1;
    if (wider.count > 0)
        wider.count += 1; // ending at the latest day: only the day before can be added
    return wider;
}

std::vector<observed_day> observed_days(const std::vector<logged_day> &days, const day_selection &asked,
                                        int full_scale, const station_description &station)
{
    std::vector<observed_day> observed;
    if (days.empty())
        return observed;
    site_sun sun(station);
    const burst_settings settings = finder_settings(station, full_scale);
    // All days read go to the finder, the neighbours too, not just those asked for.
    const std::vector<burst_event> events = find_bursts_fed_by(
        [&days](burst_finder &finder) {
            for_each_instant(days, [&finder](const logged_day &, const reading &r) { finder.take(r); });
        },
        settings, sun.if_known());
    const std::string finder = finder_text(settings, station.site.has_value());
    const auto [first, last] = asked_range(days, asked);
    // The bounds are copied under names of their own, since a C++17 lambda cannot capture
    // structured bindings.
    const auto asked_for = [first = first, last = last](const logged_day &day) {
        return day.day >= first && day.day <= last;
    };
    std::vector<std::pair<const logged_day *, day_watch>> watches;
    for_each_instant(days, [&](const logged_day &day, const reading &r) {
        if (!asked_for(day))
            return;
        // A watch is made at a day's first reading, so a day without readings gets none and is
        // absent from the result. Days are told apart by address, which holds while the vector of
        // days is unchanged.
        if (watches.empty() || watches.back().first != &day)
            watches.emplace_back(&day, day_watch(events, full_scale));
        watches.back().second.take(r);
    });
    for (const auto &[logged, watch] : watches) {
        observed_day &day = observed.emplace_back();
        day.day = logged->day;
        day.first = watch.first();
        day.last = watch.last();
        day.quiet = watch.quiet_median();
        day.finder = finder;
        // An event from 23:50 to 00:12 is listed under the first day only, yet its readings after
        // midnight are still kept out of the second day's quiet median.
        for (const burst_event &event : events) {
            if (local_day_of(event.begin) == day.day)
                day.events.push_back(event);
        }
    }
    return observed;
}

void in_solar_flux_units(std::vector<observed_day> &days, const station_description &station)
{
    for (observed_day &day : days) {
        // A day without a calibration stays in adu, so one result may hold days in both units.
        const station_calibration *calibration = calibration_of_day(station, day.day);
        if (!calibration)
            continue;
        const auto sfu = [&](double adu) { return flux_sfu(station, *calibration, adu); };
        day.quiet = sfu(day.quiet);
        day.units = "sfu";
        for (burst_event &event : day.events)
            in_solar_flux_units(event, station, *calibration);
    }
}

void in_solar_flux_units(burst_event &event, const station_description &station, const station_calibration &calibration)
{
    // The maxima are stored as heights above the baseline in adu, so that baseline is kept for
    // them. With a baseline of 100 and a maximum 40 above it, the new height is the flux of 140
    // less the flux of 100. The event must still be in adu: a second call would convert it again.
    const double baseline_adu = event.baseline;
    event.baseline = flux_sfu(station, calibration, baseline_adu);
    event.peak = flux_sfu(station, calibration, event.peak);
    event.above = event.peak - event.baseline;
    for (int i = 0; i < event.maxima_count; ++i) {
        burst_maximum &maximum = event.maxima[static_cast<std::size_t>(i)];
        maximum.above = flux_sfu(station, calibration, baseline_adu + maximum.above) - event.baseline;
    }
    event.units = "sfu";
}

burst_event as_described(burst_event event, const station_description &station)
{
    // The event is a copy, so the caller's own keeps its levels.
    if (const station_calibration *calibration = calibration_of_day(station, local_day_of(event.begin)))
        in_solar_flux_units(event, station, *calibration);
    return event;
}
