/*
 * Runs the whole web view on a real port and checks what its clients receive. The fixture plays
 * both sides of the station: take() hands in numbered readings as the tick does, and show() hands
 * in the panel and the facts as a pass of the main loop does. These reach the clients through the
 * hub some time later, so the tests poll the status page or read a stream until the effect shows,
 * with a deadline. Readings are computed from their numbers, which lets a test tell whether the
 * data sent under an id is really that reading's.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "display_fixture.h"
#include "file_fixture.h"
#include "sample_fixture.h"
#include "sample/stamp_text.h"
#include "web/event_text.h"
#include "web/web_view.h"
#include "web_client.h"

// PLplot loads its drawing driver and the fonts once and keeps them for the process: the leak
// checker of the sanitizer build is told so (the hook is the checker's own; other builds ignore it).
extern "C" const char *__lsan_default_suppressions()
{
    // One suppression a line, each covering the leaks whose call stack passes through the library
    // it names.
    return "leak:libltdl.so\nleak:libfontconfig.so\n";
}

namespace {

using namespace std::chrono_literals;

// Atomic because the view may call from a thread of its own. It is not reset between tests, so it
// is only good for asking whether a call came at all.
std::atomic<int> station_wake_ups{0};

void count_wake_up()
{
    station_wake_ups.fetch_add(1);
}

// Time and flux both follow from the number: 600 gives 10:10:00 and flux 88, as 600 % 256 is 88.
// The time repeats only after 3600 readings, so below that two numbers never give the same sample.
flux_sample reading(std::uint64_t sequence)
{
    const int second = static_cast<int>(sequence % 60);
    return make_sample(2026, 12, 23, 10, static_cast<int>(sequence / 60 % 60), second, 0,
                       static_cast<int>(sequence % 256));
}

// The second the tick stamped it in; the tests run in UTC.
std::time_t stamp_of(const flux_sample &sample)
{
    std::tm calendar = calendar_of(sample);
    // timegm takes the calendar as UTC whatever TZ says, where mktime would use the local zone.
    return timegm(&calendar);
}

// A web view on a port of its own, fed as the tick and the main loop would feed it.
class served_station : public ::testing::Test {
protected:
    // A second call in one test replaces the view, and the old one is destroyed with all it held.
    // The port is known only once the view has started.
    void start(web_limits limits = {}, std::string (*pause_reason)() = nullptr)
    {
        web_view_settings settings;
        settings.log_name = logs.file("flux-%Y-%m-%d.log");
        settings.source = "sim";
        settings.wake_station = count_wake_up;
        settings.pause_reason = pause_reason;
        settings.limits = limits;
        view = std::make_unique<web_view>(settings);
        ASSERT_EQ(view->start(), "");
        port = view->port();
    }

    // Both ends are included. Numbers left out between two calls look to the hub like readings
    // lost on their way.
    void take(std::uint64_t first, std::uint64_t last)
    {
        for (std::uint64_t sequence = first; sequence <= last; ++sequence)
            view->sample_taken(reading(sequence), sequence, stamp_of(reading(sequence)));
    }

    void show(const station_facts &facts) { view->pass_shown(screen.bitmap.get(), 320, 200, facts); }

    // Readings and facts are not in the status page as soon as they are handed over, so it is
    // fetched again until the text appears.
    void wait_until_status_holds(const std::string &part)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (get(port, "/status.json").body.find(part) == std::string::npos)
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the hub never got to " << part;
    }

    temp_dir logs;
    memory_screen screen = make_screen(320, 200);
    // Declared after the directory and the screen, so it is destroyed before them and never
    // outlives what it was given.
    std::unique_ptr<web_view> view;
    int port = 0;
};

bool is_reading(const stream_event &event, std::uint64_t sequence)
{
    return event.name.empty() && event.id == std::to_string(sequence);
}

// Counts from the opening of the stream: read_until keeps the events it passes over, so duplicates
// and gaps stay visible here.
std::vector<std::uint64_t> reading_numbers(const event_reader &reader)
{
    std::vector<std::uint64_t> numbers;
    for (const stream_event &event : reader.events)
        if (event.name.empty())
            numbers.push_back(std::stoull(event.id));
    return numbers;
}

std::vector<std::uint64_t> numbers_from(std::uint64_t first, std::uint64_t last)
{
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

// tzset makes the C library take up the new TZ. Tests that compare times as text call this first,
// since they expect the offset +00:00.
void in_utc()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST_F(served_station, EveryReadingOnceInOrderAcrossAReconnection)
{
    in_utc();
    start();
    {
        event_reader first(port);
        // The status event shows that the stream is open. Readings taken earlier might not be
        // sent, as a client without a last id gets only those from now on.
        ASSERT_TRUE(first.read_until([](const stream_event &e) { return e.name == "status"; }));
        take(1, 20);
        ASSERT_TRUE(first.read_until([](const stream_event &e) { return is_reading(e, 20); }));
        EXPECT_EQ(reading_numbers(first), numbers_from(1, 20));
        EXPECT_EQ(first.events.back().data, "{\"seq\":20,\"time\":\"2026-12-23T10:00:20.00+00:00\",\"flux\":20}");
    }
    // The first reader was closed at the end of its block, so these 40 readings can reach the
    // second only by replay.
    take(21, 60); // while nobody listens
    event_reader again(port, "Last-Event-ID: 20\r\n");
    ASSERT_TRUE(again.read_until([](const stream_event &e) { return is_reading(e, 60); }));
    // The replay has ended at 60 and these come live; the check below covers the seam between the
    // two, where a reading could be lost or doubled.
    take(61, 70);
    ASSERT_TRUE(again.read_until([](const stream_event &e) { return is_reading(e, 70); }));
    EXPECT_EQ(reading_numbers(again), numbers_from(21, 70));
}

TEST_F(served_station, AClientThatComesBackGetsWhatTheHubStillHolds)
{
    start();
    take(1, 600);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (get(port, "/status.json").body.find("\"seq\":600") == std::string::npos)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the hub never took the 600 readings";
    // Of the 600 readings the hub can still replay 100 to 600. A client that last saw 10 is told
    // that 11 to 99 are missed and then gets the rest. An id above the newest, such as 5000,
    // counts as having seen nothing, so its missed event starts at 1.
    struct {
        const char *asks;
        std::uint64_t first;
        const char *missed; // the event before the readings, or ""
    } const cases[] = {
        {"Last-Event-ID: 550\r\n", 551, ""},
        {"Last-Event-ID: 10\r\n", 100, "{\"first\":11,\"last\":99}"},
        {"Last-Event-ID: 5000\r\n", 100, "{\"first\":1,\"last\":99}"}, // a number from an earlier run
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        event_reader reader(port, c.asks, "/readings");
        take(0, 0); // nothing new: the replay alone
        ASSERT_TRUE(reader.read_until([](const stream_event &e) { return e.name == "status"; })) << c.asks;
        // A first of 0 marks the client that sends no last id: nothing may be replayed to it, and
        // a second of silence is taken as proof.
        if (c.first == 0) {
            EXPECT_FALSE(reader.read_until([](const stream_event &e) { return e.name.empty(); }, 1s))
                << "a new client gets the readings from now on";
            continue;
        }
        ASSERT_TRUE(reader.read_until([](const stream_event &e) { return is_reading(e, 600); })) << c.asks;
        EXPECT_EQ(reading_numbers(reader), numbers_from(c.first, 600)) << c.asks;
        const bool missed = !std::string(c.missed).empty();
        // Event 0 is the status, so event 1 is either the missed event or the first reading of the
        // replay.
        EXPECT_EQ(reader.events[1].name, missed ? "missed" : "") << c.asks;
        if (missed) {
            EXPECT_EQ(reader.events[1].data, c.missed);
        }
    }
    const http_reply json = get(port, "/readings.json?since=598");
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.headers.at("content-type"), "application/json");
    // The 11 characters reach just past the first number: since is exclusive, so 598 starts the
    // list at 599.
    EXPECT_EQ(json.body.substr(0, 11), "[{\"seq\":599");
    EXPECT_EQ(get(port, "/readings.json?since=five").status, 400);
}

// Runs of consecutive numbers: "591-600 701-750".
std::vector<std::string> runs_of(const std::vector<std::uint64_t> &numbers)
{
    std::vector<std::string> runs;
    for (std::size_t i = 0, first = 0; i < numbers.size(); ++i) {
        // The test for the last element comes first, so numbers[i + 1] is never read past the end.
        // For 5, 6, 9 the run closes at 6 as "5-6" and at the end as "9-9".
        if (i + 1 == numbers.size() || numbers[i + 1] != numbers[i] + 1) {
            runs.push_back(std::to_string(numbers[first]) + "-" + std::to_string(numbers[i]));
            first = i + 1;
        }
    }
    return runs;
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

// The replay as runs of readings and the missed events between them, each reading's data checked
// against its id: "591-600 {"first":601,"last":700} 701-750".
std::string replay_told(const event_reader &reader)
{
    std::vector<std::string> told;
    std::vector<std::uint64_t> run;
    // Readings gather until something interrupts them. Closing the run before a missed event is
    // added keeps the told order the same as the order sent.
    const auto end_run = [&] {
        for (const std::string &r : runs_of(run))
            told.push_back(r);
        run.clear();
    };
    for (const stream_event &event : reader.events) {
        if (event.name.empty()) {
            const std::uint64_t sequence = std::stoull(event.id);
            // A stale slot sent under a lost number would have the right id but another time, and
            // often another flux, so the ids alone would not show it.
            EXPECT_EQ(event.data, reading_json(reading(sequence), sequence, 0)) << "another reading under " << event.id;
            run.push_back(sequence);
        } else if (event.name == "missed") {
            end_run();
            told.push_back(event.data);
        }
    }
    end_run();
    return joined(told);
}

std::vector<std::uint64_t> numbers_in_json(const std::string &json)
{
    std::vector<std::uint64_t> numbers;
    // The 6 skips the length of the key, and stoull stops at the first character that is no digit.
    for (std::size_t at = json.find("\"seq\":"); at != std::string::npos; at = json.find("\"seq\":", at + 1))
        numbers.push_back(std::stoull(json.substr(at + 6)));
    return numbers;
}

// Readings lost on their way into the hub (its ring full) leave their slots holding readings of a
// lap before: those are never given under the lost numbers.
TEST_F(served_station, ReadingsLostOnTheirWayInAreMissedNeverAnother)
{
    in_utc();
    using runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Each pair is a span handed in, and the numbers between spans are the lost ones. In the first
    // case 698 and 699 never arrive, so the stream reports them as missed and goes on at 700. In
    // the last, readings too old and readings lost merge into one event, 11 to 2000. The JSON list
    // has no missed events and just leaves the numbers out.
    struct {
        const char *what;
        runs taken;
        std::uint64_t since;
        const char *replay;
        const char *json;
    } const cases[] = {
        {"two lost, their slots a lap old", {{1, 697}, {700, 750}}, 697, "{\"first\":698,\"last\":699} 700-750",
         "700-750"},
        {"a gap across the ring's end, between readings held", {{1, 979}, {1031, 1100}}, 970,
         "971-979 {\"first\":980,\"last\":1030} 1031-1100", "971-979 1031-1100"},
        {"a gap longer than the ring joins the readings too old", {{1, 1100}, {2001, 2005}}, 1090,
         "{\"first\":1091,\"last\":2000} 2001-2005", "2001-2005"},
        {"from far back: one missed event up to the next reading held", {{1, 1100}, {2001, 2005}}, 10,
         "{\"first\":11,\"last\":2000} 2001-2005", "2001-2005"},
    };
    for (const auto &c : cases) {
        // A new view for each case, so no reading of the case before is left in the hub.
        start();
        for (const auto &[first, last] : c.taken)
            take(first, last);
        const std::uint64_t newest = c.taken.back().second;
        // The comma closes the number, so that 750 is not found at the start of a longer one.
        wait_until_status_holds("\"newest\":{\"seq\":" + std::to_string(newest) + ",");
        event_reader reader(port, "Last-Event-ID: " + std::to_string(c.since) + "\r\n");
        ASSERT_TRUE(reader.read_until([&](const stream_event &e) { return is_reading(e, newest); })) << c.what;
        EXPECT_EQ(replay_told(reader), c.replay) << c.what;
        const http_reply json = get(port, "/readings.json?since=" + std::to_string(c.since));
        EXPECT_EQ(joined(runs_of(numbers_in_json(json.body))), c.json) << c.what;
    }
}

TEST_F(served_station, WhatTheStationShowsBecomesEventsOfTheirOwn)
{
    in_utc();
    start();
    station_facts facts;
    facts.log = log_state::on;
    facts.interval_ms = 500;
    show(facts);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The first facts must be in before the stream opens; otherwise they could arrive as events
    // and be taken for the first case's change.
    while (get(port, "/status.json").body.find("\"interval_ms\":500") == std::string::npos)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the hub never took the facts";
    event_reader reader(port);
    ASSERT_TRUE(reader.read_until([](const stream_event &e) { return e.name == "status"; }));
    // Gives the later cases their numbers: the pause names this reading's time, 10:00:01, and the
    // separator comes after 1.
    take(1, 1);
    // The facts come with a pass; a pause comes from the feed, between passes.
    struct {
        void (*change)(web_view &view, station_facts &facts);
        const char *event;
        const char *holds;
    } const cases[] = {
        {[](web_view &, station_facts &f) { f.log = log_state::failing; }, "log", "\"state\":\"ERR\""},
        {[](web_view &, station_facts &f) { f.log = log_state::off; }, "log", "\"state\":\"OFF\""},
        {[](web_view &, station_facts &f) { f.interval_ms = 100; }, "interval", "\"interval_ms\":100"},
        {[](web_view &v, station_facts &) { v.pause_changed(true); }, "pause",
         "\"reason\":\"no reading from sim since 10:00:01\""},
        {[](web_view &v, station_facts &) { v.pause_changed(false); }, "resume", "\"time\":"},
        {[](web_view &, station_facts &f) { f.resets = {1, 1798020000, 1, true}; }, "separator",
         "{\"time\":\"2026-12-23T10:00:00.00+00:00\",\"after\":1,\"logged\":true}"},
        {[](web_view &, station_facts &f) {
             f.has_extremes = true;
             f.highest = f.lowest = reading(1);
         },
         "extremes", "\"highest\":{\"time\":\"2026-12-23T10:00:01.00+00:00\",\"flux\":1,\"sfu\":null}"},
    };
    // The facts carry over from case to case and each case changes one thing, so each step should
    // bring one named event. The two pause cases change no facts and go to the view directly.
    for (const auto &c : cases) {
        c.change(*view, facts);
        show(facts);
        ASSERT_TRUE(reader.read_until([&](const stream_event &e) { return !e.name.empty(); })) << c.event;
        EXPECT_EQ(reader.events.back().name, c.event);
        EXPECT_NE(reader.events.back().data.find(c.holds), std::string::npos) << reader.events.back().data;
    }
    show(facts); // the same again: no event
    take(2, 2);
    // Stops at any named event as well as at reading 2, so an event made by the repeated facts
    // fails the next check instead of being passed over.
    ASSERT_TRUE(reader.read_until([](const stream_event &e) { return !e.name.empty() || e.id == "2"; }));
    EXPECT_EQ(reader.events.back().id, "2");
}

// Swapped by the test while the view may be asking for the reason from another thread. Only the
// pointer is atomic: the text it points to has to outlive its use.
std::atomic<const char *> board_says{""};

// The newest pause event's reason, as the JSON string it sends.
std::string last_pause_reason(const event_reader &reader)
{
    constexpr std::string_view REASON = ",\"reason\":";
    for (auto event = reader.events.rbegin(); event != reader.events.rend(); ++event) {
        const std::size_t at = event->data.find(REASON);
        // The reason is taken to be the last member, so the text runs from behind its key to just
        // before the closing brace. From {"time":"T","reason":"x"} this gives "x" with its quotes.
        if (event->name == "pause" && at != std::string::npos)
            return event->data.substr(at + REASON.size(), event->data.size() - at - REASON.size() - 1);
    }
    return "";
}

std::string board_reason()
{
    return board_says.load();
}

// The converter's reason, once it knows one, takes the place of the hub's own; one it learns while
// paused (numbers above the range are found at the third) is told again.
TEST_F(served_station, APauseCarriesTheConvertersOwnReason)
{
    in_utc();
    start({}, board_reason);
    event_reader reader(port);
    ASSERT_TRUE(reader.read_until([](const stream_event &e) { return e.name == "status"; }));
    take(1, 1);
    // The hub's own reason names the time of the last reading, so reading 1 has to be in before
    // the pause.
    ASSERT_TRUE(reader.read_until([](const stream_event &e) { return is_reading(e, 1); }));
    view->pause_changed(true);
    ASSERT_TRUE(reader.read_until([](const stream_event &e) { return e.name == "pause"; }));
    EXPECT_EQ(last_pause_reason(reader), "\"no reading from sim since 10:00:01\"");
    const std::string range = "the board sends numbers up to 500, above 255";
    // Nothing else is called on the view: the changed answer alone has to bring a second pause
    // event.
    board_says = range.c_str();
    ASSERT_TRUE(reader.read_until([](const stream_event &e) { return e.name == "pause"; }))
        << "the reason learnt while paused";
    EXPECT_EQ(last_pause_reason(reader), json_string(range));
    EXPECT_NE(get(port, "/status.json").body.find("\"paused\":true,\"reason\":\"" + range + "\""), std::string::npos);
    // The string ends with the test's body while the view lives on in the fixture, so the pointer
    // goes back to a literal first.
    board_says = "";
}

TEST_F(served_station, ClientsBeyondTheLimitHearWhy)
{
    web_limits limits;
    limits.clients = 2;
    start(limits);
    event_reader one(port);
    // Held by pointer so that the test can close this stream midway.
    auto two = std::make_unique<event_reader>(port);
    ASSERT_TRUE(one.read_until([](const stream_event &e) { return e.name == "status"; }));
    // Both streams must be known to hold their places before the third client asks, or that one
    // might be let in.
    ASSERT_TRUE(two->read_until([](const stream_event &e) { return e.name == "status"; }));
    const http_reply third = get(port, "/status.json");
    EXPECT_EQ(third.status, 503);
    EXPECT_EQ(third.headers.at("retry-after"), "5");

    // A stream with nothing to send is the server's no more until the hub has something: the
    // place of one whose client goes away is free again at once, not at the next keep-alive 15 s
    // after the first (a generous margin below that for a busy machine).
    const auto gone = std::chrono::steady_clock::now();
    two.reset();
    while (view->streams() > 1)
        ASSERT_LT(std::chrono::steady_clock::now() - gone, 5s) << "the closed stream still holds its place";
    EXPECT_EQ(get(port, "/status.json").status, 200) << "a page reloaded at the limit is served";
}

// A socket connected to the port on 127.0.0.1 from another loopback address, or -1.
int connect_from(const char *source, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before connecting fixes the source address the server sees; the port is left at 0
    // for the system to choose.
    if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0)
        return fd;
    close(fd);
    return -1;
}

// Ended by the server: readable, with nothing to read.
bool closed_by_server(int fd)
{
    pollfd waiting = {fd, POLLIN, 0};
    char byte;
    // An idle open connection is not readable, so poll gives 0 at once. After a close recv gives
    // 0, and after a reset -1.
    return poll(&waiting, 1, 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(served_station, IdleConnectionsFromOneAddressLeaveTheOthersServed)
{
    web_limits limits;
    limits.clients = 2; // and so twice that from one address
    limits.request_time = limits.full_socket = 600s; // none cut for its silence during the test
    start(limits);
    std::vector<int> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(connect_from("127.0.0.2", port));
        ASSERT_GE(idle.back(), 0);
    }
    const auto closed = [&] { return std::count_if(idle.begin(), idle.end(), closed_by_server); };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Connecting succeeds even for those the server then closes, so the closings are waited for.
    // With 2 clients allowed, 4 of the 10 connections may stay and 6 must go.
    while (closed() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(closed(), 6) << "4 held from one address, the rest closed at once";
    const http_reply page = get(port, "/status.json");
    EXPECT_EQ(page.status, 200) << "connections that asked for nothing hold no client's place";
    for (const int fd : idle)
        close(fd);
}

TEST_F(served_station, ARequestNotWholeInTimeIsCut)
{
    web_limits limits;
    limits.request_time = 1s;
    start(limits);
    const int fd = connect_to_port(port);
    ASSERT_GE(fd, 0);
    // An unfinished request line: the server has something to read but never a whole request.
    ASSERT_EQ(send(fd, "GET / HT", 8, MSG_NOSIGNAL), 8);
    timeval longest{30, 0};
    // Bounds the test itself: if the server never closed, recv would return -1 after 30 s and fail
    // the check for 0.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &longest, sizeof longest);
    const auto sent = std::chrono::steady_clock::now();
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the server ends the connection";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 20s);
    close(fd);
    EXPECT_EQ(get(port, "/status.json").status, 200) << "and serves the next client";
}

TEST_F(served_station, AStreamThatTakesNothingIsDropped)
{
    web_limits limits;
    limits.full_socket = 2s;
    start(limits);
    const int fd = connect_to_port(port);
    const int small = 4096;
    // A small receive buffer fills soon, so the server's sends back up after less data.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string request = "GET /readings HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (view->streams() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::uint64_t sequence = 0;
    // Readings faster than the client takes them (it takes none), until the server gives up on it.
    while (view->streams() > 0 && std::chrono::steady_clock::now() < deadline) {
        // Numbering goes on from round to round, 500 readings about every 50 ms, so there is
        // always more to send to a client that never reads.
        take(sequence + 1, sequence + 500);
        sequence += 500;
        std::this_thread::sleep_for(50ms);
    }
    // The loop also ends at the deadline, and then this check fails.
    EXPECT_EQ(view->streams(), 0u);
    close(fd);
}

// The picture's pixels as RGB, decoded by libpng itself.
std::vector<std::uint8_t> decoded(const std::string &png, int &width, int &height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    // The format is set after the header is read and before PNG_IMAGE_SIZE, which depends on it:
    // 320 by 200 in RGB takes 192000 bytes. On a failure the result is empty and width and height
    // are left as they were.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

TEST_F(served_station, TheScreenIsCopiedByTheMainLoopAndSharedForASecond)
{
    start();
    rectfill(screen.bitmap.get(), 10, 20, 30, 40, makecol(255, 0, 0));
    station_facts facts;
    // The main thread's passes, as the station's loop would run them while a client waits.
    std::atomic<bool> serving{true};
    auto fetch = [&] {
        http_reply reply = get(port, "/screen.png");
        serving = false;
        return reply;
    };
    // The request runs on a thread of its own because this one has to go on making passes: the
    // picture is copied during a pass, and waiting here for the reply would hold up the copy.
    std::future<http_reply> first = std::async(std::launch::async, fetch);
    while (serving)
        show(facts), std::this_thread::sleep_for(1ms);
    const http_reply picture = first.get();
    ASSERT_EQ(picture.status, 200);
    EXPECT_EQ(picture.headers.at("content-type"), "image/png");
    EXPECT_GT(station_wake_ups.load(), 0) << "the station was asked for a pass";
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> pixels = decoded(picture.body, width, height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 200);
    const auto rgb = [&](int x, int y) {
        // Three bytes a pixel, rows without padding: (20, 30) starts at (30 * 320 + 20) * 3 =
        // 28860.
        const std::size_t at = static_cast<std::size_t>((y * width + x) * 3);
        return std::vector<int>{pixels[at], pixels[at + 1], pixels[at + 2]};
    };
    EXPECT_EQ(rgb(20, 30), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(rgb(5, 5), (std::vector<int>{0, 0, 0}));
    // Another client within the second gets the same picture, though the panel changed.
    clear_to_color(screen.bitmap.get(), makecol(255, 255, 255));
    // No pass runs during this request and the panel is now white, so an equal body can only be
    // the picture kept from before.
    const http_reply again = get(port, "/screen.png");
    EXPECT_EQ(again.body, picture.body);
}

TEST_F(served_station, ADaysPlotIsDrawnFromItsLogs)
{
    std::string day;
    // One line a minute, the flux running from 110 to 159 and then starting over: minute 7 gives
    // 117 and minute 55 gives 115.
    for (int minute = 0; minute < 60; ++minute)
        day += "2026-12-20 10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00:00 1" +
               std::to_string(10 + minute % 50) + "\n";
    write_file(logs.file("flux-2026-12-20.log"), day);
    start();
    station_facts facts;
    // Fetches on another thread while this one keeps making passes, until the reply is in.
    const auto plotted = [&](const std::string &path) {
        std::atomic<bool> waiting{true};
        std::future<http_reply> reply = std::async(std::launch::async, [&] {
            http_reply r = get(port, path);
            waiting = false;
            return r;
        });
        while (waiting)
            show(facts), std::this_thread::sleep_for(1ms);
        return reply.get();
    };
    const http_reply plot = plotted("/plot/2026-12-20.png");
    ASSERT_EQ(plot.status, 200) << plot.body;
    int width = 0;
    int height = 0;
    decoded(plot.body, width, height);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(plotted("/plot/2026-12-20.png").body, plot.body) << "a past day's plot is kept";
    // In turn a day without a log, a day far ahead, a date the calendar lacks, another file type
    // and a path that climbs; each gets a 404.
    struct {
        const char *path;
        int status;
    } const cases[] = {
        {"/plot/2026-12-19.png", 404}, {"/plot/2999-01-01.png", 404}, {"/plot/2026-02-30.png", 404},
        {"/plot/2026-12-20.svg", 404}, {"/plot/../2026-12-20.png", 404},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plotted(c.path).status, c.status) << c.path;
}

// Decoded, the name would be cut at its NUL before it is checked, and the log served.
TEST_F(served_station, ANameHoldingANulIsRefused)
{
    write_file(logs.file("flux-2026-12-20.log"), "2026-12-20 10:00:00:00 110\n");
    start();
    // The plain name is served, so the refusals below come from the NUL and not from a missing
    // log.
    ASSERT_EQ(get(port, "/logs/flux-2026-12-20.log").status, 200);
    for (const char *path : {"/logs/flux-2026-12-20.log%00.txt", "/logs/flux-2026-12-20.log%00", "/status.json%00",
                             "/%00/logs/flux-2026-12-20.log"}) {
        const http_reply reply = get(port, path);
        EXPECT_EQ(reply.status, 400) << path;
        EXPECT_NE(reply.body.find("holds a NUL"), std::string::npos) << path << ": " << reply.body;
        // 110 is the flux in the log's only line, so finding it in a reply would mean that the
        // contents got out.
        EXPECT_EQ(reply.body.find("110"), std::string::npos) << path << ": the log was served";
    }
}

} // namespace
