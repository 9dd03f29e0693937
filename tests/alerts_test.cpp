/*
 * Checks the station's alerts from the setting that names their program to the JSON which that
 * program reads. Tables of cases drive the setting, the limit of one alert a minute, the JSON and
 * the disk threshold separately. The feed is then driven through its subscriber with a simulated
 * day, live_bursts telling it of the burst, and is read back with next(). The last test joins the
 * parts: a pause or a failing log must end as a file written by a real shell script. The tests
 * that write times share a fixture that changes the process's TZ and puts it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/alerts.h"
#include "bursts/live_bursts.h"
#include "app/settings.h"
#include "bursts/simulated_day.h"
#include "file_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(AlertSetting, OnlyAnAbsolutePathToAnExecutableFile)
{
    const temp_dir dir;
    write_file(dir.file("alert.sh"), "#!/bin/sh\n");
    // The modes are set outright, so the one difference that counts between the two files, the
    // execute bit, does not hang on the umask.
    chmod(dir.file("alert.sh").c_str(), 0755);
    write_file(dir.file("plain.txt"), "not a program\n");
    chmod(dir.file("plain.txt").c_str(), 0644);
    struct {
        std::string value;
        const char *reason; // nullptr: taken
    } const cases[] = {
        {"alert.sh", "not an absolute path"},
        {"", "not an absolute path"},
        {dir.file("missing.sh"), "no such file"},
        {dir.file("plain.txt"), "not executable"},
        {dir.path(), "a directory"},
        {"/dev/null", "not a regular file"},
        {dir.file("alert.sh"), nullptr},
    };
    for (const auto &c : cases) {
        // Starts out filled, so that a refusal is seen to clear the program and not merely to
        // leave it alone.
        std::string program = "before";
        const std::string refusal = read_alert_setting(c.value.c_str(), program);
        if (!c.reason) {
            EXPECT_EQ(refusal, "") << c.value;
            EXPECT_EQ(program, c.value);
            continue;
        }
        // rfind from position 0 matches only at the start: the message must begin with the
        // setting, its value and the reason, while the advice after "use " is left free.
        EXPECT_EQ(refusal.rfind("vantor: VANTOR_ALERT=" + c.value + " is not usable (" + c.reason + "; use ", 0), 0u)
            << refusal;
        EXPECT_EQ(program, "") << c.value;
    }
    // A null value is the unset variable and no error, unlike the empty string above, which is
    // refused. Both leave the program empty.
    std::string program = "before";
    EXPECT_EQ(read_alert_setting(nullptr, program), "");
    EXPECT_EQ(program, "") << "unset: no alerts";
}

TEST(AlertLimit, OneOfAKindAMinute)
{
    // One limit goes through all the steps, so their order matters. The refusal at 59 s does not
    // start the minute again, since 60 s is allowed; 90 s and 119 s are then counted from 60 s,
    // and 120 s is allowed. Each kind has its own minute: burst_end passes at 0 s beside
    // burst_begin.
    alert_limit limit;
    // The clock's own zero: a limit that took zero as the time of its last alert would refuse the
    // very first one.
    const alert_limit::clock::time_point start{};
    struct {
        std::chrono::seconds after;
        alert_kind kind;
        bool allowed;
    } const steps[] = {
        {0s, alert_kind::burst_begin, true},   {0s, alert_kind::burst_begin, false},
        {0s, alert_kind::burst_end, true},     {59s, alert_kind::burst_begin, false},
        {60s, alert_kind::burst_begin, true},  {90s, alert_kind::burst_begin, false},
        {119s, alert_kind::burst_begin, false}, {120s, alert_kind::burst_begin, true},
        {120s, alert_kind::board_paused, true},
    };
    for (const auto &step : steps)
        EXPECT_EQ(limit.allows(step.kind, start + step.after), step.allowed)
            << alert_kind_name(step.kind) << " after " << step.after.count() << " s";
}

// The local zone UTC while the test runs, so that the times are written the same anywhere.
class InUtc : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *zone = std::getenv("TZ");
        // Copied, because the setenv below may overwrite or free what getenv returned.
        saved_ = zone ? zone : "";
        had_ = zone != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        // An unset TZ and an empty one differ: unset means the system's own zone, empty means UTC.
        // So a variable that was not there is removed, not set to "".
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

// Hundredths of a second since 1970-01-01 UTC: 1798193703 s and 27 hundredths.
constexpr std::int64_t CHRISTMAS_MORNING = 179819370327; // 2026-12-25T10:15:03.27Z

burst_event christmas_burst()
{
    // The peak comes 42 s after the beginning (10:15:45.27) and the end 310 s after it
    // (10:20:13.27). The levels 101.25 and 78.75 are exact in binary, so one decimal rounds true
    // ties to the even digit: 101.2 and 78.8.
    burst_event event;
    event.begin = CHRISTMAS_MORNING;
    event.peak_time = CHRISTMAS_MORNING + 4200;
    event.end = CHRISTMAS_MORNING + 31000;
    event.baseline = 101.25;
    event.peak = 180.0;
    event.above = 78.75;
    event.kind = burst_kind::complex;
    event.cut = burst_cut::gap;
    return event;
}

using AlertJson = InUtc;

TEST_F(AlertJson, BurstsWithTheEventsFields)
{
    // The same burst with its peak at 255, so above is 255 - 101.25 = 153.75, written 153.8.
    burst_event clipped = christmas_burst();
    clipped.peak = 255.0;
    clipped.above = 153.75;
    clipped.lower_limit = true;
    clipped.clipped_seconds = 42.5;
    struct {
        alert_kind kind;
        burst_event event;
        const char *json;
    } const cases[] = {
        {alert_kind::burst_begin, christmas_burst(),
         R"({"kind":"burst_begin","time":"2026-12-25T10:15:03.27+00:00","station":"sun-1",)"
         R"("begin":"2026-12-25T10:15:03.27+00:00","peak_time":"2026-12-25T10:15:45.27+00:00",)"
         R"("latest":"2026-12-25T10:20:13.27+00:00","baseline":101.2,"peak":180.0,"above":78.8,"units":"adu",)"
         R"("burst_kind":"complex","lower_limit":false})"},
        {alert_kind::burst_end, christmas_burst(),
         R"({"kind":"burst_end","time":"2026-12-25T10:20:13.27+00:00","station":"sun-1",)"
         R"("begin":"2026-12-25T10:15:03.27+00:00","peak_time":"2026-12-25T10:15:45.27+00:00",)"
         R"("end":"2026-12-25T10:20:13.27+00:00","baseline":101.2,"peak":180.0,"above":78.8,"units":"adu",)"
         R"("burst_kind":"complex","lower_limit":false,"cut":"gap"})"},
        // A peak at the converter's top says how long it stayed there.
        {alert_kind::burst_end, clipped,
         R"({"kind":"burst_end","time":"2026-12-25T10:20:13.27+00:00","station":"sun-1",)"
         R"("begin":"2026-12-25T10:15:03.27+00:00","peak_time":"2026-12-25T10:15:45.27+00:00",)"
         R"("end":"2026-12-25T10:20:13.27+00:00","baseline":101.2,"peak":255.0,"above":153.8,"units":"adu",)"
         R"("burst_kind":"complex","lower_limit":true,"clipped_seconds":42.5,"cut":"gap"})"},
    };
    // The whole text is compared, so the order of the keys counts too. A beginning is timed by the
    // burst's begin and gives the event's end as "latest", without "cut"; an end is timed by its
    // end.
    for (const auto &c : cases)
        EXPECT_EQ(alert_json(burst_alert(c.kind, c.event), "sun-1"), c.json) << alert_kind_name(c.kind);
}

TEST_F(AlertJson, StationNameEscaped)
{
    const station_alert paused{alert_kind::board_paused, CHRISTMAS_MORNING, {{"reason", "\"unplugged\""}}};
    EXPECT_EQ(alert_json(paused, "roof \"east\"\\\n"),
              R"({"kind":"board_paused","time":"2026-12-25T10:15:03.27+00:00","station":"roof \"east\"\\\u000a",)"
              R"("reason":"unplugged"})");
}

TEST(AlertDisk, NearlyFullBelowOnePercentOrAHundredMegabytes)
{
    // Either bound is enough, and both are strict: 99 MB of 1,000 MB is 9.9 % but under 100 MB,
    // while 9,999 MB of 1,000,000 MB is ample but under 1 %. Exactly 100 MB or exactly 1 % is not
    // yet nearly full.
    constexpr std::uint64_t MB = 1'000'000;
    struct {
        std::uint64_t free_bytes, total_bytes;
        bool nearly_full;
    } const cases[] = {
        {99 * MB, 1'000 * MB, true},    {100 * MB, 1'000 * MB, false},
        {9'999 * MB, 1'000'000 * MB, true}, {10'000 * MB, 1'000'000 * MB, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(disk_nearly_full(c.free_bytes, c.total_bytes), c.nearly_full)
            << c.free_bytes << " of " << c.total_bytes;
}

flux_sample sample_of(const reading &r)
{
    // Carries only the hundredths and the flux; the whole seconds go to hand_sample beside it.
    flux_sample sample{};
    sample.time.hundredths = static_cast<std::uint8_t>(r.centiseconds % 100);
    sample.flux = r.flux;
    return sample;
}

std::vector<alert_kind> handed_on(alert_feed &feed)
{
    // Empties the feed, so a second call gives only what came since the first.
    std::vector<alert_kind> kinds;
    while (const std::optional<tick_event> event = feed.next())
        kinds.push_back(event->kind);
    return kinds;
}

TEST(AlertFeed, BurstBeginAndEndAndPausesFromTheTick)
{
    day_recipe recipe;
    recipe.first_seconds = 36000.0;
    recipe.last_seconds = 37800.0;
    recipe.bursts = {{burst_shape::impulsive, {{36900.0, 60.0, 10.0, 60.0}}}};
    const simulated_day day = simulate_day(recipe);
    alert_feed feed;
    live_bursts bursts;
    // The feed hears of bursts through this and of pauses through its own subscriber; both are
    // joined before the first reading is handed over.
    bursts.listen(feed);
    sample_feed tick;
    tick.subscribe(feed.subscriber());
    tick.subscribe(bursts.subscriber());
    for (const reading &r : day.readings)
        tick.hand_sample(sample_of(r), static_cast<std::time_t>(r.centiseconds / 100));
    EXPECT_EQ(handed_on(feed), (std::vector<alert_kind>{alert_kind::burst_begin, alert_kind::burst_end}));
    const sample_subscriber subscriber = feed.subscriber();
    subscriber.paused(subscriber.context, true);
    subscriber.paused(subscriber.context, false);
    EXPECT_EQ(handed_on(feed), std::vector<alert_kind>{alert_kind::board_paused}) << "a pause, not its end";
}

TEST(AlertFeed, AFullRingDropsTheNewest)
{
    alert_feed feed;
    const sample_subscriber subscriber = feed.subscriber();
    // Nothing reads the feed meanwhile, so it fills at 64. The minute's limit plays no part here:
    // 64 alerts of one kind are kept.
    for (int pause = 0; pause < 100; ++pause)
        subscriber.paused(subscriber.context, true);
    EXPECT_EQ(handed_on(feed).size(), 64u);
    subscriber.paused(subscriber.context, true);
    EXPECT_EQ(handed_on(feed).size(), 1u) << "room again once read";
}

// The alerts as main owns them: what their subscriber and the main loop's word hand them reaches
// the program, and their worker ends when told.
TEST(StationAlerts, ThePauseAndTheFailingLogReachTheProgram)
{
    struct {
        const char *what;
        void (*act)(station_alerts &alerts);
        const char *kind;
    } const cases[] = {
        {"a pause handed through the subscriber",
         [](station_alerts &alerts) {
             const sample_subscriber subscriber = alerts.subscriber();
             subscriber.paused(subscriber.context, true);
         },
         "board_paused"},
        {"the main loop's word that the log fails", [](station_alerts &alerts) { alerts.tell_log_failing(true); },
         "log_failing"},
    };
    for (const auto &c : cases) {
        // A new directory for each case, so that no earlier file can pass for this one's. Declared
        // before the alerts, it also outlives them and the worker that runs the script.
        temp_dir dir;
        const std::string program = dir.file("alert.sh");
        // Each kind's alert in a file of its own, there only once it is whole.
        write_file(program, "#!/bin/sh\ncat > \"" + dir.path() + "/$1.part\" && mv \"" + dir.path() + "/$1.part\" \"" +
                                dir.path() + "/$1.json\"\n");
        chmod(program.c_str(), 0755);
        live_bursts bursts;
        station_alerts alerts(program, dir.file("flux.log"), bursts, station_description{});
        c.act(alerts);
        // The script gets the kind as its first argument and the JSON on its standard input, so
        // the file's name tells which alert came.
        const std::string told = dir.file(std::string(c.kind) + ".json");
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!std::filesystem::exists(told) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_NE(read_file(told).find(std::string("{\"kind\":\"") + c.kind + "\""), std::string::npos) << c.what;
        EXPECT_TRUE(alerts.stop_within(10s)) << c.what;
        // A program the worker left to end by itself (the clock's alert, say) ends before its directory goes.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
    }
}

} // namespace
