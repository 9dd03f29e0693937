/*
 * Follows a reading from the converter to its subscriber and checks the timing around it. The
 * tests install a converter source, then call acquire_solar_flux in place of a timer; what it
 * reads is stamped and reaches the recorder in fed_tick, and release_port comes last. The interval
 * steps, the stamp's calendar fields and own_timer are tested apart from that path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "acquisition/converter_port.h"
#include "acquisition/own_timer.h"
#include "acquisition/sampling.h"
#include "file_fixture.h"
#include "sample/stamp_text.h"
#include "tick_fixture.h"

namespace {

enum step { f4, f5 };

TEST(Interval, StepsStayWithinTheTable)
{
    // start is an index into acquisition_interval, 1 to 10. From 3, two f4 reach 1 and a third
    // stays there at 100 ms; seven f5 reach 10 and an eighth stays at 64000 ms.
    struct {
        int start;
        std::vector<step> keys;
        int interval_ms;
    } const cases[] = {
        {3, {}, 500},
        {1, {f4}, 100},
        {10, {f5}, 64000},
        {3, {f4, f4}, 100},
        {3, {f4, f4, f4}, 100},
        {3, {f5, f5, f5, f5, f5, f5, f5}, 64000},
        {3, {f5, f5, f5, f5, f5, f5, f5, f5}, 64000},
        {3, {f5, f4}, 500},
        {3, {f5}, 1000},
    };
    for (const auto &c : cases) {
        int index = c.start;
        for (step key : c.keys)
            index = key == f4 ? shorter_interval(index) : longer_interval(index);
        EXPECT_EQ(acquisition_interval[index], c.interval_ms) << "from " << c.start << " after " << c.keys.size();
        EXPECT_GE(index, 1);
        EXPECT_LE(index, 10);
    }
}

class Tick : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The length is given because the first byte is zero, where a plain C string would end.
        write_file(dir.file("bytes"), std::string("\x00\x07\xff", 3));
        const std::string setting = "file:" + dir.file("bytes");
        use_converter_source(open_converter_source(setting.c_str()).source);
    }
    // Runs before the members are destroyed, so the port is released while the file and the
    // recorder still exist.
    void TearDown() override { release_port(); }

    temp_dir dir;
    fed_tick fed;
};

TEST_F(Tick, HandsTheConvertersBytesUnchangedNumberedFromOne)
{
    for (int i = 0; i < 4; ++i)
        acquire_solar_flux();
    const std::vector<std::string> told = {"#1 0", "#2 7", "#3 255", "#4 0"}; // the file starts again
    EXPECT_EQ(fed.recorder.told(), told);
}

// A tick without a reading takes no number; the pause and the readings' return are each told once,
// the return before its sample.
TEST(SilentConverter, TickWithoutAReadingTakesNoSample)
{
    fed_tick fed;
    // The script begins silent, so a pause comes before any sample. The two silent ticks in the
    // middle share one pause, and 10 then gets number 2.
    use_converter_source(
        std::make_unique<scripted_source>(std::vector<int>{NO_READING, 9, NO_READING, NO_READING, 10, 11}));
    for (int i = 0; i < 6; ++i)
        acquire_solar_flux();
    const std::vector<std::string> told = {"pause", "resume", "#1 9", "pause", "resume", "#2 10", "#3 11"};
    EXPECT_EQ(fed.recorder.told(), told);
    release_port();
}

long long hundredths_since_epoch(const flux_sample &s)
{
    std::tm local = calendar_of(s);
    return static_cast<long long>(mktime(&local)) * 100 + s.time.hundredths;
}

long long hundredths_since_epoch(const timespec &t)
{
    // Ten million nanoseconds make a hundredth. The remainder is cut off, as in the stamp, so a
    // stamp between two clock readings cannot seem to lie outside them.
    return static_cast<long long>(t.tv_sec) * 100 + t.tv_nsec / 10000000;
}

TEST_F(Tick, StampLiesBetweenClockReadingsAroundIt)
{
    for (int i = 0; i < 50; ++i) {
        timespec before;
        timespec after;
        clock_gettime(CLOCK_REALTIME, &before);
        acquire_solar_flux();
        clock_gettime(CLOCK_REALTIME, &after);
        const recording_subscriber::handed newest = fed.recorder.taken().back();
        const long long stamp = hundredths_since_epoch(newest.sample);
        ASSERT_LE(hundredths_since_epoch(before), stamp);
        ASSERT_LE(stamp, hundredths_since_epoch(after));
        // The second that names a patterned log's file is the stamp's own.
        ASSERT_LE(before.tv_sec, newest.stamp_seconds);
        ASSERT_LE(newest.stamp_seconds, after.tv_sec);
    }
}

class UtcStamp : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        // Copied, because setenv may invalidate what getenv returned; had_tz keeps an unset TZ
        // apart from an empty one.
        saved_tz = tz ? tz : "";
        had_tz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new zone; localtime_r need not look at TZ itself.
        tzset();
    }
    void TearDown() override
    {
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_tz;
    bool had_tz = false;
};

TEST_F(UtcStamp, DateAndTimeComeFromOneInstant)
{
    // Fractions are cut, not rounded: 999999999 ns is hundredth 99 of the old year, not the start
    // of 2006, and 9999999 ns is still hundredth 0.
    struct {
        time_t seconds;
        long nanoseconds;
        int year, month, day, hour, minute, second, hundredths;
    } const cases[] = {
        {1121331903, 270000000, 2005, 7, 14, 9, 5, 3, 27},
        {1136073599, 999999999, 2005, 12, 31, 23, 59, 59, 99}, // the last hundredth of a year
        {1136073600, 0, 2006, 1, 1, 0, 0, 0, 0},
        {1136073600, 9999999, 2006, 1, 1, 0, 0, 0, 0},
        {951782400, 500000000, 2000, 2, 29, 0, 0, 0, 50},
    };
    for (const auto &c : cases) {
        flux_sample s{};
        stamp_sample(s, timespec{c.seconds, c.nanoseconds});
        EXPECT_EQ(s.date.year, c.year) << c.seconds;
        EXPECT_EQ(s.date.month, c.month) << c.seconds;
        EXPECT_EQ(s.date.day, c.day) << c.seconds;
        EXPECT_EQ(s.time.hour, c.hour) << c.seconds;
        EXPECT_EQ(s.time.minute, c.minute) << c.seconds;
        EXPECT_EQ(s.time.second, c.second) << c.seconds;
        EXPECT_EQ(s.time.hundredths, c.hundredths) << c.seconds;
    }
}

} // namespace

namespace {

std::atomic<int> own_ticks{0};

void count_own_tick()
{
    own_ticks.fetch_add(1, std::memory_order_relaxed);
}

bool wait_for_ticks(int at_least)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (own_ticks.load() < at_least && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read once more, so that a tick arriving just at the deadline still counts.
    return own_ticks.load() >= at_least;
}

// The station's own timer, as a station without a display uses it: a shorter period takes effect
// at once, not after the long one has run out, and the end stops the ticks.
TEST(OwnTimer, RetimesInPlaceAndStopsWhenDestroyed)
{
    own_ticks = 0;
    {
        own_timer timer(count_own_tick);
        timer.run_every(std::chrono::hours(1));
        // If the hour had to run out first, wait_for_ticks would give up after 20 seconds.
        timer.run_every(std::chrono::milliseconds(5));
        EXPECT_TRUE(wait_for_ticks(5)) << "the hour's wait held up the new period";
    }
    const int at_end = own_ticks.load();
    // Ten periods of 5 ms: a timer still running would raise the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(own_ticks.load(), at_end) << "a tick after the timer ended";
}

} // namespace
