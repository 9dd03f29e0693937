// The bursts the web view tells: readings replayed through the station's own chain (the sample
// feed, the live finder, the web view's hub) give the events vantor-events finds in the same
// readings' log, and a day's events join those of an earlier run's log to the live ones, each once.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bursts/live_bursts.h"
#include "bursts/simulated_day.h"
#include "file_fixture.h"
#include "logs/calendar.h"
#include "logs/day_log.h"
#include "logs/events_output.h"
#include "logs/events_search.h"
#include "logs/log_input.h"
#include "sample/log_line.h"
#include "sample/sample_feed.h"
#include "sample_fixture.h"
#include "web/web_view.h"
#include "web_client.h"

namespace {

// The tick's sample of a reading; on a board of that range (0: an 8-bit one) the reading is the
// board's own value and the sample's flux its scaled byte.
flux_sample sample_at(const reading &r, int range = 0)
{
    const std::time_t second = static_cast<std::time_t>(r.centiseconds / 100);
    std::tm utc;
    gmtime_r(&second, &utc);
    const int byte = range > 0 ? static_cast<int>(std::lround(r.flux * 255.0 / range)) : r.flux;
    flux_sample sample = make_sample(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                                     utc.tm_sec, static_cast<int>(r.centiseconds % 100), byte);
    if (range > 0) {
        sample.full = static_cast<std::uint16_t>(r.flux);
        sample.full_scale = static_cast<std::uint16_t>(range);
    }
    return sample;
}

std::string log_of(const std::vector<reading> &readings, int range = 0)
{
    std::string text;
    for (const reading &r : readings) {
        char line[LOG_LINE_SIZE];
        text.append(line, static_cast<std::size_t>(format_log_line(sample_at(r, range), line)));
    }
    return text;
}

// The readings' times count from twelve hours before the test: an earlier run of the station
// logged the first two of them, this run takes those from seven hours on.
const std::int64_t RECORD_START = (static_cast<std::int64_t>(std::time(nullptr)) - 12 * 3600) * 100;
constexpr double EARLIER_RUN_ENDS = 2.0 * 3600;
constexpr double THIS_RUN_BEGINS = 7.0 * 3600;
constexpr double THIS_RUN_ENDS = 9.5 * 3600;

// One burst in the earlier run's readings; an impulsive one, a spike and a complex one in this
// run's; each part quiet long enough at its start for the finder's level and at its end for the
// last to end.
std::vector<reading> readings_between(double first, double last)
{
    day_recipe recipe;
    recipe.midnight_centiseconds = RECORD_START;
    recipe.first_seconds = first;
    recipe.last_seconds = last;
    recipe.bursts = {
        {burst_shape::impulsive, {{1.0 * 3600 + 900, 50.0, 8.0, 90.0}}},
        {burst_shape::impulsive, {{7.0 * 3600 + 1200, 70.0, 5.0, 60.0}}},
        {burst_shape::complex, {{8.0 * 3600 + 600, 40.0, 10.0, 40.0}, {8.0 * 3600 + 700, 60.0, 10.0, 60.0}}},
    };
    recipe.spikes = {{7.0 * 3600 + 2400, 90.0}};
    return simulate_day(recipe).readings;
}

int day_of_reading(std::int64_t centiseconds)
{
    const std::time_t second = static_cast<std::time_t>(centiseconds / 100);
    std::tm utc;
    gmtime_r(&second, &utc);
    return day_number(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

// The days the record runs through.
day_selection record_days()
{
    return {day_of_reading(RECORD_START), day_of_reading(RECORD_START + static_cast<std::int64_t>(THIS_RUN_ENDS) * 100), 0};
}

// Each event vantor-events finds in the log, as it writes it, running no more.
std::vector<std::string> offline_events(const std::string &log_path, const station_description &station = {})
{
    const day_selection asked = record_days();
    day_log days(with_neighbours(asked));
    EXPECT_EQ(read_logs({log_path}, days), "");
    std::vector<std::string> objects;
    std::vector<logged_day> read = days.days();
    const int top = use_board_values(read, days.full_scale());
    std::vector<observed_day> found = observed_days(read, asked, top, station);
    in_solar_flux_units(found, station);
    for (const observed_day &observed : found)
        for (const burst_event &event : observed.events)
            objects.push_back(event_json(event, "\"running\": false"));
    return objects;
}

// The objects of a JSON list written one to a line, as the web view and vantor-events write it.
std::vector<std::string> objects_of(const std::string &json)
{
    std::vector<std::string> objects;
    std::size_t at = 0;
    while ((at = json.find('{', at)) != std::string::npos) {
        const std::size_t line_end = std::min(json.find('\n', at), json.size());
        const std::size_t end = json.rfind('}', line_end);
        objects.push_back(json.substr(at, end + 1 - at));
        at = line_end;
    }
    return objects;
}

// A burst event's object with its phase put back as the list writes a finished one.
std::string as_finished(const std::string &data)
{
    const std::size_t fields = data.find(", ");
    return "{\"running\": false" + data.substr(fields);
}

class served_bursts : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    void start(const station_description &station = {})
    {
        web_view_settings settings;
        settings.station = station;
        settings.log_name = logs.file("flux-%Y-%m-%d.log");
        settings.source = "sim";
        view = std::make_unique<web_view>(settings);
        ASSERT_EQ(view->start(), "");
        burst_settings on_the_board;
        if (range > 0)
            on_the_board.full_scale = range;
        bursts = std::make_unique<live_bursts>(on_the_board);
        bursts->listen(view->bursts());
        tick.subscribe(view->subscriber());
        tick.subscribe(bursts->subscriber());
    }

    // As the station logs them: a file a day.
    void log_in_station(const std::vector<reading> &readings)
    {
        std::map<std::string, std::string> files;
        for (const reading &r : readings) {
            char line[LOG_LINE_SIZE];
            files[logs.file("flux-" + date_text(day_of_reading(r.centiseconds)) + ".log")].append(
                line, static_cast<std::size_t>(format_log_line(sample_at(r, range), line)));
        }
        for (const auto &[name, text] : files)
            write_file(name, read_file(name) + text);
    }

    void replay(const std::vector<reading> &readings)
    {
        for (const reading &r : readings)
            tick.hand_sample(sample_at(r, range), static_cast<std::time_t>(r.centiseconds / 100));
    }

    temp_dir logs;
    temp_dir elsewhere;
    std::unique_ptr<web_view> view;
    int range = 0; // the board's, above 255; 0 for an 8-bit one
    std::unique_ptr<live_bursts> bursts;
    sample_feed tick;

    // The events of this run's day, as /events.json gives them, once there are as many as expected
    // and the last has ended.
    std::vector<std::string> told_events(std::size_t expected)
    {
        std::vector<std::string> told;
        const auto all_told = [&] {
            told.clear();
            for (int day = *record_days().first; day <= *record_days().last; ++day)
                for (const std::string &object : objects_of(get(view->port(), "/events.json?day=" + date_text(day)).body))
                    told.push_back(object);
            return told.size() == expected && told.back().find("\"running\": false") != std::string::npos;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!all_told() && std::chrono::steady_clock::now() < deadline) {
        }
        return told;
    }
};

TEST_F(served_bursts, LiveAndOfflineGiveTheSameEventsAndTheDayJoinsThem)
{
    const std::vector<reading> earlier = readings_between(0, EARLIER_RUN_ENDS);
    const std::vector<reading> afternoon = readings_between(THIS_RUN_BEGINS, THIS_RUN_ENDS);
    write_file(elsewhere.file("afternoon.log"), log_of(afternoon));
    write_file(elsewhere.file("day.log"), log_of(earlier) + log_of(afternoon));
    const std::vector<std::string> expected_live = offline_events(elsewhere.file("afternoon.log"));
    ASSERT_EQ(expected_live.size(), 2u) << "the impulsive and the complex burst, not the spike";
    EXPECT_NE(expected_live[1].find("\"kind\": \"complex\""), std::string::npos) << expected_live[1];

    log_in_station(earlier);
    start();
    event_reader stream(view->port());
    ASSERT_TRUE(stream.read_until([](const stream_event &event) { return event.name == "status"; }));
    replay(afternoon);
    log_in_station(afternoon); // and logs them, as the station does

    std::vector<std::string> phases;
    std::vector<std::string> ended;
    ASSERT_TRUE(stream.read_until([&](const stream_event &event) {
        if (event.name == "burst") {
            const std::size_t phase = event.data.find("\"phase\": \"") + 10;
            phases.push_back(event.data.substr(phase, event.data.find('"', phase) - phase));
            if (phases.back() == "end")
                ended.push_back(as_finished(event.data));
        }
        return ended.size() == expected_live.size();
    })) << "the stream told " << ended.size() << " ends";
    EXPECT_EQ(ended, expected_live) << "an event told live is the one found in its log";
    for (std::size_t i = 0, burst = 0; i < phases.size(); ++i) {
        const bool first_of_burst = i == 0 || phases[i - 1] == "end";
        EXPECT_EQ(phases[i] == "begin", first_of_burst) << "event " << i << " of burst " << burst;
        burst += phases[i] == "end";
    }

    std::vector<std::string> told;
    for (int day = *record_days().first; day <= *record_days().last; ++day) {
        const http_reply reply = get(view->port(), "/events.json?day=" + date_text(day));
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.headers.at("content-type"), "application/json");
        for (const std::string &object : objects_of(reply.body))
            told.push_back(object);
    }
    EXPECT_EQ(told, offline_events(elsewhere.file("day.log")))
        << "the earlier run's burst from its log, then the live ones, none from the log twice";
}

// A station calibrated (the sky at 0, the sun at 255 with 510 sfu: an ADU is 2 sfu) tells its
// events in sfu, live and from the logs, as vantor-events --station-file does.
TEST_F(served_bursts, ACalibratedStationsEventsAreInSolarFluxUnits)
{
    station_description station;
    station.calibrations = {{0, 0.0, 255.0, 510.0}};
    const std::vector<reading> afternoon = readings_between(THIS_RUN_BEGINS, THIS_RUN_ENDS);
    write_file(elsewhere.file("afternoon.log"), log_of(afternoon));
    const std::vector<std::string> expected = offline_events(elsewhere.file("afternoon.log"), station);
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(expected.front().find("\"units\": \"sfu\""), std::string::npos) << expected.front();
    start(station);
    replay(afternoon);
    EXPECT_EQ(told_events(expected.size()), expected);
}

// A 10-bit board's bursts are found on its own values, live as in its logs' fourth field.
TEST_F(served_bursts, ATenBitBoardsBurstsAreOnItsOwnScale)
{
    range = 1023;
    std::vector<reading> afternoon = readings_between(THIS_RUN_BEGINS, THIS_RUN_ENDS);
    for (reading &r : afternoon)
        r.flux *= 4;
    write_file(elsewhere.file("afternoon.log"), log_of(afternoon, range));
    const std::vector<std::string> expected = offline_events(elsewhere.file("afternoon.log"));
    ASSERT_FALSE(expected.empty());
    start();
    replay(afternoon);
    EXPECT_EQ(told_events(expected.size()), expected);
}

TEST_F(served_bursts, ADayIsAskedByItsDate)
{
    start();
    struct {
        const char *path;
        int status;
        const char *body;
    } const cases[] = {
        {"/events.json?day=2026-06-20", 200, "[]\n"},
        {"/events.json", 200, "[]\n"},
        {"/events.json?day=2999-01-01", 404, "2999-01-01 has not come yet\n"},
        {"/events.json?day=2026-02-30", 400, "day is a date, YYYY-MM-DD\n"},
        {"/events.json?day=../flux", 400, "day is a date, YYYY-MM-DD\n"},
        {"/events.json?day=2026----01", 400, "day is a date, YYYY-MM-DD\n"},
        {"/plot/2026----01.png", 404, "no such page\n"},
    };
    for (const auto &c : cases) {
        const http_reply reply = get(view->port(), c.path);
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body, c.body) << c.path;
    }
}

} // namespace
