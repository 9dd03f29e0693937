/*
 * Follows a reading from the converter through a tick into the history, its time stamp and the
 * log, and checks the interval table and the timer that drives ticks. The history, record_updated
 * and the converter source are global, so each test that ticks sets them up first and releases the
 * port afterwards. Ticks are made by calling acquire_solar_flux directly, which keeps these tests
 * independent of any timer; only the last test waits for real ones.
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
#include "acquisition/stamp_text.h"
#include "fluxlog/flux_log.h"
#include "file_fixture.h"

namespace {

enum step { f4, f5 };

TEST(Interval, StepsStayWithinTheTable)
{
    struct {
        // Index 3 is 500 ms and index 10 is 64000 ms, so seven steps up just reach the end and the
        // eighth must stay there. Downwards, two steps reach index 1 and the third stays.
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
        // Entry 0 of the table is 0 ms, so no sequence of keys may reach it.
        EXPECT_GE(index, 1);
        EXPECT_LE(index, 10);
    }
}

TEST(Interval, TableAsTheStationKnowsIt)
{
    const int32_t expected[] = {0, 100, 250, 500, 1000, 2500, 5000, 10000, 15000, 30000, 64000};
    for (int i = 0; i < INTERVAL_ENTRIES; ++i)
        EXPECT_EQ(acquisition_interval[i], expected[i]) << i;
    EXPECT_EQ(acquisition_interval[FIRST_INTERVAL_INDEX], 500);
}

class Tick : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The length is given because the first byte is zero; without it the string would end
        // there and be empty.
        write_file(dir.file("bytes"), std::string("\x00\x07\xff", 3));
        const std::string setting = "file:" + dir.file("bytes");
        use_converter_source(open_converter_source(setting.c_str()).source);
        clear_history();
        record_updated = 0;
    }
    // Runs before the fixture's members are destroyed, so the port is released while the file
    // still exists.
    void TearDown() override { release_port(); }

    temp_dir dir;
};

TEST_F(Tick, StoresTheConvertersBytesUnchangedNewestLast)
{
    acquire_solar_flux();
    EXPECT_EQ(record[NEWEST_SLOT].flux, 0x00);
    EXPECT_EQ(record_updated.load(), -1);
    acquire_solar_flux();
    EXPECT_EQ(record[NEWEST_SLOT].flux, 0x07);
    EXPECT_EQ(record[499].flux, 0x00);
    acquire_solar_flux();
    // The byte FF has to arrive as 255, not sign-extended to -1.
    EXPECT_EQ(record[NEWEST_SLOT].flux, 0xFF);
    EXPECT_EQ(record[499].flux, 0x07);
    EXPECT_EQ(record[498].flux, 0x00);
    EXPECT_EQ(record[497].date.year, 0) << "slots not yet reached stay cleared";
    acquire_solar_flux();
    EXPECT_EQ(record[NEWEST_SLOT].flux, 0x00) << "the file starts again after its last byte";
}

// A converter that has a reading only when the test gives it one.
class scripted_source : public converter_source {
public:
    explicit scripted_source(std::vector<int> readings) : readings_(std::move(readings)) {}
    // Once the script is used up, each further read returns NO_READING.
    int read() override { return next_ < readings_.size() ? readings_[next_++] : NO_READING; }

private:
    std::vector<int> readings_;
    std::size_t next_ = 0;
};

TEST(SilentConverter, TickWithoutAReadingTakesNoSample)
{
    temp_dir dir;
    const std::string log_name = dir.file("flux.log");
    // A silent tick comes before the first reading and another between the two, so the table
    // covers an empty history as well as one that already holds a sample.
    use_converter_source(std::make_unique<scripted_source>(std::vector<int>{NO_READING, 9, NO_READING, 10}));
    clear_history();
    record_updated = 0;
    ASSERT_EQ(open_log(log_name.c_str()), 1);
    struct {
        int newest;    // flux in slot 500 after the tick
        int before;    // flux in slot 499
        bool updated;  // record_updated raised
        bool paused;
        std::size_t log_lines;
    } const ticks[] = {
        {0, 0, false, true, 0},
        {9, 0, true, false, 1},
        {9, 0, false, true, 1},
        {10, 9, true, false, 2},
    };
    for (const auto &t : ticks) {
        // Cleared for each tick; otherwise the -1 from the second tick would still be there on the
        // silent third one.
        record_updated = 0;
        acquire_solar_flux();
        EXPECT_EQ(record[NEWEST_SLOT].flux, t.newest);
        EXPECT_EQ(record[499].flux, t.before) << "the history shifts only for a reading";
        EXPECT_EQ(record_updated.load() == -1, t.updated);
        EXPECT_EQ(sampling_paused.load(), t.paused);
        // The file is read only after flush_log has reported success, so that a line still on its
        // way is not counted as missing.
        ASSERT_TRUE(flush_log(std::chrono::seconds(20)));
        const std::string log = read_file(log_name);
        EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), t.log_lines) << log;
    }
    close_log();
    ASSERT_TRUE(flush_log(std::chrono::seconds(20)));
    release_port();
}

long long hundredths_since_epoch(const flux_sample &s)
{
    // mktime reads the fields as local time and may normalise them, hence the named, modifiable
    // copy.
    std::tm local = calendar_of(s);
    return static_cast<long long>(mktime(&local)) * 100 + s.time.hundredths;
}

long long hundredths_since_epoch(const timespec &t)
{
    // A hundredth is 10,000,000 ns and the division drops the rest, so 999,999,999 ns gives 99 and
    // never carries into the next second.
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
        // Both clock readings are cut down to hundredths like the stamp, so equal values are
        // allowed on either side. A stamp that was rounded up could land after the second reading.
        const long long stamp = hundredths_since_epoch(record[NEWEST_SLOT]);
        ASSERT_LE(hundredths_since_epoch(before), stamp);
        ASSERT_LE(stamp, hundredths_since_epoch(after));
    }
}

// Fixes the time zone so that the expected calendar fields do not depend on the machine. An unset
// TZ and an empty one can mean different zones, so had_tz remembers which it was; the value is
// copied because setenv may invalidate what getenv returned.
class UtcStamp : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        saved_tz = tz ? tz : "";
        had_tz = tz != nullptr;
        setenv("TZ", "UTC", 1);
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
    // The cases sit on edges where date and time could come apart: the last hundredth of 2005, the
    // first instant of 2006 and a leap day. 9,999,999 ns is just short of one hundredth and must
    // give 0.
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

// Atomic because the timer may call back on another thread. Relaxed order is enough, since no
// other data is passed along with the count.
std::atomic<int> own_ticks{0};

void count_own_tick()
{
    own_ticks.fetch_add(1, std::memory_order_relaxed);
}

// Polls with a 20-second limit, so a timer that never ticks fails the test instead of hanging it.
// The count is read once more at the end, so a tick arriving right at the deadline still counts.
bool wait_for_ticks(int at_least)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (own_ticks.load() < at_least && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
        // Five ticks at 5 ms need about 25 ms; if the hour set first had to run out, the wait
        // above would give up long before.
        timer.run_every(std::chrono::milliseconds(5));
        EXPECT_TRUE(wait_for_ticks(5)) << "the hour's wait held up the new period";
    }
    // Read after the timer's destructor has returned. The 50 ms that follow would hold ten more
    // periods, so a timer still running would change the count.
    const int at_end = own_ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(own_ticks.load(), at_end) << "a tick after the timer ended";
}

} // namespace
