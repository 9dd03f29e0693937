/*
 * Simulates stretches of readings with known bursts, spikes, rain, gaps and clipping, runs the
 * burst finder over them and compares its events with what was put in. One table of cases feeds
 * two tests, on the events' times, peaks and kinds and on where a cut event ends. Another test
 * hands over the readings one at a time through a listener and asks for the same events as the
 * call on the whole day, told in order. The remaining ones cover the level learnt after a start
 * and a reading out of time order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bursts/burst_finder.h"
#include "bursts/simulated_day.h"

namespace {

constexpr double HOUR = 3600.0;

// Three hours of night sky, the dish off the sun: flat, with the receiver's noise.
day_recipe night(double interval_seconds = 1.0)
{
    day_recipe r;
    r.interval_seconds = interval_seconds;
    r.first_seconds = 1 * HOUR;
    r.last_seconds = 4 * HOUR;
    return r;
}

// Around the transit at noon, its flanks included.
day_recipe transit(double interval_seconds = 1.0)
{
    day_recipe r;
    r.interval_seconds = interval_seconds;
    r.first_seconds = 8 * HOUR;
    r.last_seconds = 16 * HOUR;
    return r;
}

double seconds_apart(std::int64_t a, std::int64_t b)
{
    // The stamps count centiseconds, so 250 and 100 are 1.5 s apart. The sign is dropped: a result
    // tells how far off a time is, not whether it is early or late.
    return std::abs(static_cast<double>(a - b)) / 100.0;
}

struct expected_event {
    burst_kind kind;
    bool lower_limit;
    burst_cut cut;
};

struct burst_case {
    // Only the pointer is kept, and the cases outlive the function that builds them, so names have
    // to be string literals.
    const char *name;
    day_recipe recipe;
    std::vector<expected_event> events; // one for each burst made, in order, or none
};

std::vector<burst_case> burst_cases()
{
    const double t0 = 2 * HOUR;
    std::vector<burst_case> cases;
    // The recipe is taken by value, so r can be changed for the next case without touching those
    // already added. What is not reset by a fresh night() or transit() carries over.
    auto add = [&](const char *name, day_recipe r, std::vector<expected_event> events) {
        cases.push_back({name, r, events});
    };
    const expected_event simple{burst_kind::simple, false, burst_cut::none};

    day_recipe r = night();
    r.bursts = {impulsive_burst(t0, 40, 3, 60)};
    add("impulsive", r, {simple});
    // The burst stays the same and only the sampling changes, to ten readings a second, so the
    // event may not depend on a count of readings.
    r.interval_seconds = 0.1;
    add("impulsive at 0.1 s", r, {simple});
    r.interval_seconds = 10;
    r.bursts = {impulsive_burst(t0, 40, 3, 240)};
    add("impulsive at 10 s", r, {simple});

    r = night();
    r.bursts = {gradual_burst(t0, 25, 300, 600)};
    add("gradual", r, {simple});

    r = night();
    r.bursts = {complex_burst(t0, {40, 22, 28}, 90, 5, 45)};
    add("complex", r, {{burst_kind::complex, false, burst_cut::none}});

    r = night();
    r.bursts = {impulsive_burst(t0, 3, 3, 60)}; // two noise units: within the noise
    add("too small", r, {});

    r = night();
    // One spike every 97 s from 4320 s on: 49 of +200 before 2.5 h, then 55 of -35, so neither
    // sign may start an event.
    for (double t = 1.2 * HOUR; t < 4 * HOUR; t += 97)
        r.spikes.push_back({t, t < 2.5 * HOUR ? 200.0 : -35.0});
    add("single-reading spikes", r, {});

    r = night();
    r.dips = {{2.5 * HOUR, 20, 900}};
    add("rain", r, {});

    r = transit();
    add("the transit alone", r, {});
    // With a share of exp(-(t/width)²), the sun stands at about 0.24 of its height 1.2 widths
    // before noon and 0.44 at 0.9 widths after, so one burst sits on a rising level and the other
    // on a falling one.
    r.bursts = {impulsive_burst(12 * HOUR - 1.2 * r.transit_width_seconds, 30, 3, 90),
                gradual_burst(12 * HOUR + 0.9 * r.transit_width_seconds, 30, 200, 400)};
    add("bursts on the transit's flanks", r, {simple, simple});
    // Long enough for the transit to curve away from the level carried on through it.
    r.first_seconds = 6 * HOUR;
    r.bursts = {gradual_burst(12 * HOUR - 1.3 * r.transit_width_seconds, 40, 300, 1200),
                impulsive_burst(12 * HOUR - 0.4 * r.transit_width_seconds, 30, 3, 90)};
    add("a long burst on the transit's flank", r, {simple, simple});

    r = night();
    r.bursts = {impulsive_burst(t0, 300, 3, 120)};
    add("up to the converter's top", r, {{burst_kind::simple, true, burst_cut::none}});
    // Sky, noise and burst all grow fourfold with the range (1200 is 4 × 300), and 1200 alone
    // exceeds 1023, so the readings reach the top and the peak is only a lower limit.
    r.full_scale = 1023;
    r.sky *= 4;
    r.noise *= 4;
    r.bursts = {impulsive_burst(t0, 1200, 3, 120)};
    add("up to a 10-bit converter's top", r, {{burst_kind::simple, true, burst_cut::none}});

    // Soon after the station starts: found once the quiet minutes after it give the level.
    for (const double after_start : {60.0, 120.0, 180.0}) {
        // The recipe starts afresh on each pass, before first_seconds is read for the burst's
        // place.
        r = night();
        r.bursts = {impulsive_burst(r.first_seconds + after_start, 40, 3, 60)};
        cases.push_back({after_start < 100 ? "a minute after the start"
                                           : after_start < 150 ? "two minutes after the start"
                                                               : "three minutes after the start",
                         r,
                         {simple}});
    }
    r = night();
    r.bursts = {impulsive_burst(r.first_seconds + 100, 40, 3, 60)};
    r.gaps = {{t0, t0 + 600}};
    // The gap ends at t0 + 600, so this burst comes 60 s after the readings resume, as close as
    // the nearest of the cases after a start.
    r.bursts.push_back(impulsive_burst(t0 + 660, 40, 3, 60));
    add("after a start and after a gap", r, {simple, simple});

    r = night();
    r.bursts = {gradual_burst(t0, 40, 100, 900)};
    r.gaps = {{t0 + 300, t0 + 1800}};
    add("cut by a gap", r, {{burst_kind::simple, false, burst_cut::gap}});
    // The same burst is now cut at the same moment, t0 + 300, by the end of the readings instead
    // of a gap; only the reason given may differ.
    r.gaps = {};
    r.last_seconds = t0 + 300;
    add("cut by the record's end", r, {{burst_kind::simple, false, burst_cut::end_of_record}});
    return cases;
}

burst_settings settings_for(const day_recipe &r)
{
    burst_settings s;
    // The finder has to know the converter's top to mark a peak as a lower limit, and the 10-bit
    // case has another top than the rest. The other settings stay at their defaults.
    s.full_scale = r.full_scale;
    return s;
}

TEST(Bursts, FoundWithTheirTimesPeakAndKind)
{
    for (const burst_case &c : burst_cases()) {
        SCOPED_TRACE(c.name);
        const simulated_day day = simulate_day(c.recipe);
        const std::vector<burst_event> events = find_bursts(day.readings, settings_for(c.recipe));
        // The loop below indexes both lists by the event's number, so a wrong count has to stop
        // the test here.
        ASSERT_EQ(events.size(), c.events.size());
        // More bursts than events are allowed, because the burst within the noise is simulated but
        // must not be found.
        ASSERT_GE(day.bursts.size(), events.size());
        // A noisy top a few seconds wide may peak anywhere on it.
        const double slack = std::max(5.0, c.recipe.interval_seconds);
        // At 0.1 s and 1 s between readings the slacks are 5 s and 10 s; at 10 s they widen to 10
        // s and 20 s, since no time can be finer than the sampling.
        const double peak_slack = 2 * slack;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const burst_event &e = events[i];
            const true_burst &b = day.bursts[i];
            EXPECT_EQ(e.kind, c.events[i].kind);
            EXPECT_EQ(e.lower_limit, c.events[i].lower_limit);
            EXPECT_EQ(e.cut, c.events[i].cut) << cut_name(e.cut);
            EXPECT_STREQ(e.units, "adu");
            EXPECT_LE(e.begin, e.peak_time);
            EXPECT_LE(e.peak_time, e.end);
            EXPECT_NEAR(e.above, e.peak - e.baseline, 1e-9);
            // The tolerances on levels follow the recipe's noise, so the case with fourfold noise
            // gets a fourfold margin.
            EXPECT_NEAR(e.baseline, b.quiet, 3 * c.recipe.noise);
            if (b.shape == burst_shape::gradual)
                continue; // its rise out of the noise and its broad top have no sharp time
            EXPECT_LE(seconds_apart(e.begin, b.begin), slack);
            // Along a clipped top many readings share the highest value, so the peak's time may
            // lie anywhere within the burst's half_seconds of the true one.
            EXPECT_LE(seconds_apart(e.peak_time, b.peak_time), e.lower_limit ? b.half_seconds : peak_slack);
            EXPECT_NEAR(e.peak, b.peak, 2 * c.recipe.noise);
        }
    }
}

TEST(Bursts, AnEventCutShortEndsAtTheLastReadingBeforeTheCut)
{
    for (const burst_case &c : burst_cases()) {
        const simulated_day day = simulate_day(c.recipe);
        const std::vector<burst_event> events = find_bursts(day.readings, settings_for(c.recipe));
        for (const burst_event &e : events) {
            if (e.cut == burst_cut::none)
                continue;
            SCOPED_TRACE(c.name);
            // The expected cut is the start of the first gap or the end of the readings, both 7500
            // s after midnight in the cases that have one.
            const double last_before = e.cut == burst_cut::gap ? c.recipe.gaps.front().from_seconds : c.recipe.last_seconds;
            // Seconds of the day become centiseconds on the record's own scale: 7500 s is 750000
            // past midnight. One interval of tolerance covers where the last reading falls before
            // the cut.
            EXPECT_LE(seconds_apart(e.end, c.recipe.midnight_centiseconds + std::llround(last_before * 100)),
                      c.recipe.interval_seconds);
        }
    }
}

// The tick's way: every reading on its own, the phases told as they happen.
class phase_recorder : public burst_listener {
public:
    void told(burst_phase phase, const burst_event &event) override
    {
        // Every phase is kept in order, but events only at their begin and end, so that begun[i]
        // and ended[i] belong to the same burst.
        phases.push_back(phase);
        if (phase == burst_phase::begin)
            begun.push_back(event);
        if (phase == burst_phase::end)
            ended.push_back(event);
    }

    std::vector<burst_phase> phases;
    std::vector<burst_event> begun;
    std::vector<burst_event> ended;
};

bool same(const burst_event &a, const burst_event &b)
{
    // Doubles are compared exactly on purpose: both ways must give the very same result, not a
    // close one. The fields above and units are left out.
    return a.begin == b.begin && a.peak_time == b.peak_time && a.end == b.end && a.baseline == b.baseline &&
           a.peak == b.peak && a.kind == b.kind && a.lower_limit == b.lower_limit && a.cut == b.cut;
}

TEST(Bursts, LiveOneAtATimeGivesTheWholeDaysEvents)
{
    // A realistic day: transit, rain, spikes, a gap and a dozen bursts.
    day_recipe recipe = random_day(7, 1.0);
    recipe.gaps = {{15 * HOUR, 15.5 * HOUR}};
    const simulated_day day = simulate_day(recipe);
    // Default settings here and in the finder below; with different ones the two lists could not
    // be expected to match.
    const std::vector<burst_event> whole_day = find_bursts(day.readings);
    ASSERT_GE(whole_day.size(), 5u);

    phase_recorder live;
    burst_finder finder(live);
    for (const reading &r : day.readings)
        finder.take(r);
    // Has to come before the comparison: the checks below want every event ended, also one still
    // open at the last reading.
    finder.finish();

    ASSERT_EQ(live.ended.size(), whole_day.size());
    for (std::size_t i = 0; i < whole_day.size(); ++i) {
        EXPECT_TRUE(same(live.ended[i], whole_day[i])) << "event " << i;
        EXPECT_EQ(live.begun[i].begin, whole_day[i].begin) << "the begin told at once is the begin";
    }
    // begin, then new maxima, then end, event after event.
    burst_phase previous = burst_phase::end;
    // A begin is wanted exactly when the phase before it was an end. Starting from end makes the
    // first phase a begin; two begins in a row, or a new maximum after an end, fail.
    for (const burst_phase phase : live.phases) {
        EXPECT_EQ(phase == burst_phase::begin, previous == burst_phase::end);
        previous = phase;
    }
    EXPECT_EQ(previous, burst_phase::end);
}

// While the level is learnt after a start, the finder says until when at the earliest; then that
// it is known.
class learning_recorder : public burst_listener {
public:
    void told(burst_phase, const burst_event &) override {}
    // An empty value means that the level is known; a time means that it is still being learnt.
    void level_learning(std::optional<std::int64_t> until) override { told_until.push_back(until); }

    std::vector<std::optional<std::int64_t>> told_until;
};

TEST(Bursts, SaysWhileTheLevelIsLearntAndUntilWhen)
{
    day_recipe recipe = night();
    // Placed 60 s after the start, while the level is still being learnt, so that the time told
    // has to move.
    recipe.bursts = {impulsive_burst(recipe.first_seconds + 60, 40, 3, 60)};
    const simulated_day day = simulate_day(recipe);
    learning_recorder listener;
    burst_finder finder(listener);
    for (const reading &r : day.readings)
        finder.take(r);
    const std::int64_t start = day.readings.front().centiseconds;
    // At least one time and the closing empty value are needed, as the last check reads the entry
    // before the last.
    ASSERT_GE(listener.told_until.size(), 2u);
    ASSERT_TRUE(listener.told_until.front());
    EXPECT_NEAR(seconds_apart(*listener.told_until.front(), start), burst_settings{}.warm_up_seconds, 2.0);
    // Stops before the last entry, which is empty and has no time to compare: with four entries, i
    // runs over 1 and 2.
    for (std::size_t i = 1; i + 1 < listener.told_until.size(); ++i)
        EXPECT_GT(*listener.told_until[i], *listener.told_until[i - 1]) << "later as the burst keeps it unknown";
    EXPECT_FALSE(listener.told_until.back()) << "known in the end";
    EXPECT_GT(seconds_apart(*listener.told_until[listener.told_until.size() - 2], start), 120.0)
        << "not before the burst is over";
}

TEST(Bursts, AReadingOutOfOrderStartsTheRecordAgain)
{
    day_recipe recipe = night();
    recipe.bursts = {gradual_burst(2 * HOUR, 40, 100, 900)};
    std::vector<reading> readings = simulate_day(recipe).readings;
    // At a reading a second from 1 h on, a third of the three hours is the 2 h mark, so this is
    // 400 s after the burst's time. The copy of the first reading put there jumps back by more
    // than an hour.
    const std::size_t middle_of_burst = readings.size() / 3 + 400;
    readings.insert(readings.begin() + static_cast<long>(middle_of_burst), readings.front());
    const std::vector<burst_event> events = find_bursts(readings);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().cut, burst_cut::gap);
}

} // namespace
