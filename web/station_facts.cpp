/*
 * Tells whether two sets of station facts match, so that a pass of the main loop hands the hub
 * only what differs from the last set.
 */
#include "web/station_facts.h"

bool same_sample(const flux_sample &a, const flux_sample &b)
{
    return a.date.year == b.date.year && a.date.month == b.date.month && a.date.day == b.date.day &&
           a.time.hour == b.time.hour && a.time.minute == b.time.minute && a.time.second == b.time.second &&
           a.time.hundredths == b.time.hundredths && a.flux == b.flux;
}

bool same_facts(const station_facts &a, const station_facts &b)
{
    // Resets match by their count alone, and the extremes must match even while has_extremes is
    // false in both.
    return a.log == b.log && a.interval_ms == b.interval_ms && a.has_extremes == b.has_extremes &&
           same_sample(a.highest, b.highest) && same_sample(a.lowest, b.lowest) && a.resets.count == b.resets.count;
}
