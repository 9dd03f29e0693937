#include <gtest/gtest.h>

#include <sstream>

#include "plot/day_log.h"

namespace {

TEST(DayLog, SampleLinesSeparatorsAndJunk)
{
    std::istringstream logs("2026-12-21 23:59:59:99 007\n"
                            "-----------\n"
                            "2026-12-22 00:00:00:00 131\r\n"
                            "2026-12-22 08:05:03:27 255\n"
                            "2026-12-22 08:05:03:27 256\n" // not a reading
                            "2026-12-22 8:05:03:27 100\n"
                            "2026-12-22 08:05:03.27 100\n"
                            "\n"
                            "earlier run\n"
                            "-----------\n"
                            "2026-12-22 07:00:00:50 100\n");
    log_days days;
    read_log(logs, days);
    sort_days(days);
    EXPECT_EQ(days.skipped, 5u);
    EXPECT_EQ(days.last_day, "2026-12-22");
    ASSERT_EQ(days.days.size(), 2u);
    const logged_day &day = days.days.at("2026-12-22");
    ASSERT_EQ(day.readings.size(), 3u);
    EXPECT_DOUBLE_EQ(day.readings[0].second, 0);
    EXPECT_DOUBLE_EQ(day.readings[1].second, 7 * 3600 + 0.5) << "in time order";
    EXPECT_DOUBLE_EQ(day.readings[2].second, 8 * 3600 + 5 * 60 + 3.27);
    EXPECT_EQ(day.readings[2].flux, 255);
    EXPECT_EQ(day.events, (std::vector<double>{0, 7 * 3600 + 0.5})) << "a separator marks the next sample";
    EXPECT_EQ(days.days.at("2026-12-21").readings[0].flux, 7);
}

std::vector<day_reading> spaced(std::initializer_list<double> seconds)
{
    std::vector<day_reading> readings;
    for (double s : seconds)
        readings.push_back({s, 100});
    return readings;
}

TEST(DayLog, GapsLongerThanFiveLocalSpacingsSplitTheTrace)
{
    struct {
        std::vector<day_reading> readings;
        std::vector<std::pair<std::size_t, std::size_t>> runs;
    } const cases[] = {
        {spaced({0, 1, 2, 3}), {{0, 3}}},
        {spaced({0, 1, 2, 8, 9, 10}), {{0, 2}, {3, 5}}},        // 6 s against 1 s
        {spaced({0, 1, 2, 6, 7, 8}), {{0, 5}}},                 // 4 s: no gap
        {spaced({0, 64, 128, 129, 129.1, 129.2}), {{0, 5}}},    // F4 from 64 s to 100 ms: no gap
        {spaced({0, 0.1, 0.2, 100, 100.1}), {{0, 2}, {3, 4}}},  // the lost half of a day
        {spaced({5}), {{0, 0}}},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<std::size_t, std::size_t>> got;
        for (const reading_run &run : runs_without_gaps(c.readings))
            got.emplace_back(run.first, run.last);
        EXPECT_EQ(got, c.runs) << c.readings.size() << " readings";
    }
}

TEST(DayLog, EnvelopeKeepsAOneReadingBurst)
{
    std::vector<day_reading> day;
    for (int i = 0; i < 864000; ++i)
        day.push_back({i / 10.0, 100});
    day[432123].flux = 250;
    day[600000].flux = 3;
    const std::vector<column_envelope> columns = envelope(day, {0, day.size() - 1}, 1000);
    ASSERT_EQ(columns.size(), 1000u);
    EXPECT_EQ(columns[500].highest, 250) << "the burst's column reaches its height";
    EXPECT_EQ(columns[500].lowest, 100);
    EXPECT_EQ(columns[694].lowest, 3);
    EXPECT_EQ(columns[499].highest, 100);
}

TEST(DayLog, RunningMeanOverTheWindowBehindEachReading)
{
    std::vector<day_reading> readings = {{0, 100}, {1, 200}, {2, 100}, {3, 200}, {10, 50}};
    const std::vector<double> means = running_mean(readings, {0, 4}, 2.5);
    EXPECT_EQ(means, (std::vector<double>{100, 150, 400.0 / 3, 500.0 / 3, 50}));
}

} // namespace
