// The matching of the stations' bursts into the network's events: when two are one event, and
// what a burst seen by one station is called by what the others could see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logs/network_events.h"

namespace {

// 2026-12-25 12:00 UT, near noon at 3.5 W: the sun up at 47 N.
constexpr std::int64_t NOON = 1798200000LL * 100;
// Times here count hundredths of a second, so a minute is 6000 of them.
constexpr std::int64_t MINUTE = 60 * 100;

// Its begin, peak and end in minutes after noon.
burst_event burst(double begin, double peak, double end, event_class what = event_class::burst)
{
    // Minutes may be fractions: a peak at 2 + 100 / 60.0 lands about 22000 after noon, 10000 or
    // 100 s past one at 2. The cast cuts off any part of a hundredth.
    const auto at = [](double minutes) { return NOON + static_cast<std::int64_t>(minutes * MINUTE); };
    burst_event event;
    event.begin = at(begin);
    event.peak_time = at(peak);
    event.end = at(end);
    event.what = what;
    return event;
}

// The tables fill this by position, so the order of the members matters; a row that stops after
// the bursts gets a station with readings and the sun up.
struct station_case {
    std::string indicator;
    std::vector<burst_event> bursts;
    bool readings = true;    // its readings came all day
    double longitude = -3.5; // its site: 176.5 E has the sun down at noon at 3.5 W
};

// Builds a station with a single observed day holding the given bursts. Without readings its
// stretches stay empty, which is how a station that was not looking differs from one that looked
// and saw nothing.
network_station station_of(const station_case &given)
{
    network_station station;
    station.indicator = given.indicator;
    station.description.site = station_site{47.0, given.longitude, 0.0};
    station.description.frequency_ghz = 11.2;
    // The winter noon sun at 47 N stands near 20 degrees, above this limit; half a turn away in
    // longitude it is far below the horizon.
    station.least_sun_elevation_deg = 8.0;
    observed_day &day = station.days.emplace_back();
    day.events = given.bursts;
    if (given.readings)
        station.stretches.emplace_back(NOON - 6 * 60 * MINUTE, NOON + 6 * 60 * MINUTE);
    return station;
}

// "confirmed A B; one station only C": each event's status and its stations, in order.
std::string told(const std::vector<network_event> &events)
{
    std::string words;
    for (const network_event &event : events) {
        words += std::string(words.empty() ? "" : "; ") + status_name(event.status);
        for (const station_sighting &seen : event.stations)
            words += " " + seen.indicator;
    }
    return words;
}

// Peaks 100 s apart match by default and peaks 180 s apart do not. Bursts with more distant peaks
// match by sharing much of their length, as 0 to 15 and 1 to 20 share 14 minutes; a two-minute
// burst wholly inside a long one does not. A lone burst is "one station only" if another station
// had readings and the sun up, otherwise "unconfirmed".
TEST(NetworkEvents, BurstsAreMatchedByTheirPeaksOrLongOverlapsAndEachLoneOneJudgedByTheOthers)
{
    const network_matching matching;
    struct {
        const char *what;
        std::vector<station_case> stations;
        const char *told;
    } cases[] = {
        {"peaks 100 s apart, the earlier first",
         {{"A", {burst(0, 2, 5)}}, {"B", {burst(0, 2 + 100 / 60.0, 4)}}},
         "confirmed A B"},
        {"peaks 3 min apart: two events, each seen where the other station looked",
         {{"A", {burst(0, 1, 2)}}, {"B", {burst(3, 4, 5)}}},
         "one station only A; one station only B"},
        {"long events overlapping, their peaks 5 min apart",
         {{"A", {burst(0, 2, 15)}}, {"B", {burst(1, 7, 20)}}},
         "confirmed A B"},
        {"a short one inside a long one, peaks 5 min apart",
         {{"A", {burst(0, 2, 15)}}, {"B", {burst(6, 7, 8)}}},
         "one station only A; one station only B"},
        {"one burst matching two others joins all three",
         {{"A", {burst(0, 1, 2)}}, {"B", {burst(0, 2, 3)}}, {"C", {burst(1, 3, 4)}}},
         "confirmed A B C"},
        {"no other station's readings came",
         {{"A", {burst(0, 1, 2)}}, {"B", {}, false}},
         "unconfirmed A"},
        {"the sun was down at the other station",
         {{"A", {burst(0, 1, 2)}}, {"B", {}, true, 176.5}},
         "unconfirmed A"},
        {"an instrument's event is nobody's burst",
         {{"A", {burst(0, 1, 2, event_class::instrument)}}, {"B", {burst(0, 1, 2)}}},
         "one station only B"},
        {"two bursts of one station are not confirmed by each other",
         {{"A", {burst(0, 1, 2), burst(2, 2, 3)}}},
         "unconfirmed A; unconfirmed A"},
    };
    for (const auto &c : cases) {
        std::vector<network_station> stations;
        for (const station_case &given : c.stations)
            stations.push_back(station_of(given));
        EXPECT_EQ(told(match_network(stations, matching)), c.told) << c.what;
    }
}

TEST(NetworkEvents, TheEventSpansEveryStationsBurstWithTheFirstPeak)
{
    // A is given first but peaks at minute 3, B at minute 2, so B at the front shows that the
    // stations are ordered by peak and not by input.
    std::vector<network_station> stations{station_of({"A", {burst(1, 3, 4)}}), station_of({"B", {burst(0, 2, 6)}})};
    const std::vector<network_event> events = match_network(stations, network_matching{});
    // Stops the test if the bursts were not joined, since the lines below index the first event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.begin, NOON);
    EXPECT_EQ(events[0].event.peak_time, NOON + 2 * MINUTE);
    EXPECT_EQ(events[0].event.end, NOON + 6 * MINUTE);
    EXPECT_EQ(events[0].stations.front().indicator, "B");
}

TEST(NetworkEvents, TheWindowIsSettable)
{
    // The bursts do not overlap and their peaks are 180 s apart, so only the window can join them:
    // 240 s does, while the default leaves these same two bursts as separate events in the table
    // above.
    std::vector<network_station> stations{station_of({"A", {burst(0, 1, 2)}}), station_of({"B", {burst(3, 4, 5)}})};
    network_matching wide;
    wide.peak_seconds = 240;
    EXPECT_EQ(told(match_network(stations, wide)), "confirmed A B");
}

} // namespace
