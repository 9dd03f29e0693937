/*
 * Finds bursts over the readings of several days joined into one run, then gives each day asked
 * for its quiet level and the events begun on it. The selection is first widened by a neighbouring
 * day, so that an event across midnight is found whole; the search then takes the selection as it
 * was asked and leaves the neighbours out of its result. Days must come in time order. Conversion
 * to sfu is a separate step that overwrites the values, so it may run only once on the same
 * events.
 */
#include "plot/events_search.h"

#include <algorithm>
#include <ctime>

#include "bursts/burst_finder.h"
#include "plot/calendar.h"
#include "plot/time_zone.h"
#include "station/calibration.h"

namespace {

// All days' readings in time order, and where each day begins.
struct record {
    std::vector<reading> readings;
    std::vector<std::size_t> day_starts; // one more than the days: the end
};

// Day i's readings are those from day_starts[i] up to, not including, day_starts[i + 1]; the extra
// last entry makes this hold for the last day too. A day without readings has two equal starts.
record record_of(const std::vector<logged_day> &days)
{
    record whole;
    std::size_t count = 0;
    for (const logged_day &day : days)
        count += day.readings.size();
    whole.readings.reserve(count);
    local_clock clock;
    for (const logged_day &day : days) {
        whole.day_starts.push_back(whole.readings.size());
        for (const day_reading &r : day.readings)
            whole.readings.push_back({clock.at(day.day, r.hundredths).hundredths, r.flux});
    }
    whole.day_starts.push_back(whole.readings.size());
    return whole;
}

// The first and last days asked for, as far as the days read tell them.
std::pair<int, int> asked_range(const std::vector<logged_day> &days, const day_selection &asked)
{
    const int last = asked.last ? *asked.last : days.back().day;
    if (asked.first)
        return {*asked.first, last};
    // A count includes the last day: 3 days ending at day 20 begin at 18. The days must not be
    // empty here, since their front and back fill in what was not asked.
    return {asked.count > 0 ? last - asked.count + 1 : days.front().day, last};
}

int local_day_of(std::int64_t centiseconds)
{
    return local_day_of_time(static_cast<std::time_t>(centiseconds / 100));
}

bool in_an_event(std::int64_t centiseconds, const std::vector<burst_event> &events)
{
    // Events are in time order and do not overlap: the last one begun by then is the only candidate.
    const auto after = std::upper_bound(events.begin(), events.end(), centiseconds,
                                        [](std::int64_t t, const burst_event &e) { return t < e.begin; });
    // Both ends belong to the event: upper_bound passes one that begins at this very time, and the
    // end is compared with <=. Before the first event there is no candidate.
    return after != events.begin() && centiseconds <= std::prev(after)->end;
}

// A log's flux is a whole number up to the full scale: the median is found from a count of each value.
double quiet_median(const reading *from, const reading *to, const std::vector<burst_event> &events, int full_scale)
{
    std::vector<std::size_t> counts(static_cast<std::size_t>(full_scale) + 1);
    std::size_t quiet = 0;
    for (const reading *r = from; r != to; ++r) {
        if (!in_an_event(r->centiseconds, events)) {
            // Clamped, so that a flux outside the scale counts at its nearest end and does not
            // index past the counts.
            ++counts[static_cast<std::size_t>(std::clamp(r->flux, 0, full_scale))];
            ++quiet;
        }
    }
    // The value at rank quiet / 2 of the sorted quiet readings.
    std::size_t below = 0;
    for (std::size_t flux = 0; flux < counts.size(); ++flux) {
        below += counts[flux];
        // Quiet readings 10, 10, 12, 13, 200 have rank 2: the sum is 2 at 10 and 3 at 12, so 12 is
        // the median. For an even number it is the upper of the middle two. With no quiet reading
        // the sum never exceeds 0 and the result is 0.
        if (below > quiet / 2)
            return static_cast<double>(flux);
    }
    return 0.0;
}

} // namespace

day_selection with_neighbours(const day_selection &asked)
{
    day_selection wider = asked;
    // A count with a last day becomes a first day before the ends move, as the count would
    // otherwise run back from the moved end. Three days ending at 20 become 18 to 20, then 17 to
    // 21.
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
                                        int full_scale)
{
    std::vector<observed_day> observed;
    if (days.empty())
        return observed;
    const record whole = record_of(days);
    burst_settings settings;
    settings.full_scale = full_scale;
    const std::vector<burst_event> events = find_bursts(whole.readings, settings);
    const auto [first, last] = asked_range(days, asked);
    for (std::size_t i = 0; i < days.size(); ++i) {
        const reading *from = whole.readings.data() + whole.day_starts[i];
        const reading *to = whole.readings.data() + whole.day_starts[i + 1];
        // Besides the neighbours this skips days without readings, for which the first and last
        // reading taken below would not exist.
        if (days[i].day < first || days[i].day > last || from == to)
            continue;
        observed_day &day = observed.emplace_back();
        day.day = days[i].day;
        day.first = from->centiseconds;
        day.last = (to - 1)->centiseconds;
        // Given the events of all days, not just this day's: one begun the evening before may
        // still cover this morning's readings.
        day.quiet = quiet_median(from, to, events, full_scale);
        // An event belongs to the day it begins on: one from 23:50 to 00:20 is listed once, under
        // the earlier day.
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
        const station_calibration *calibration = calibration_of_day(station, day.day);
        // A day without a calibration keeps its values and units, so the result can hold days in
        // different units.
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
    event.baseline = flux_sfu(station, calibration, event.baseline);
    event.peak = flux_sfu(station, calibration, event.peak);
    // Taken from the two converted levels, not converted itself: a flux of 0 adu need not be 0
    // sfu, and that offset must cancel out.
    event.above = event.peak - event.baseline;
    event.units = "sfu";
}

// Works on its own copy, with the calibration of the day the event begins on; without one the
// event comes back as it was.
burst_event as_described(burst_event event, const station_description &station)
{
    if (const station_calibration *calibration = calibration_of_day(station, local_day_of(event.begin)))
        in_solar_flux_units(event, station, *calibration);
    return event;
}
