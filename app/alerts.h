// Alerts (VANTOR_ALERT): a program of the observer's, run once for each alert with the alert as one
// JSON object on its standard input and the alert's kind as its one argument. The alerts: a burst's
// begin and end, the board falling silent or pausing, the log failing, the log's disk nearly full
// and the clock not synchronised; at most one of a kind a minute.
//
// The tick only hands the live burst finder's events and the feed's pauses to a fixed ring; a worker
// of the alerts' own takes them, watches the station's troubles, runs the program and waits for it,
// so the station never waits for the program.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bursts/burst_finder.h"
#include "bursts/live_bursts.h"
#include "sample/disk_space.h"
#include "sample/one_way_ring.h"
#include "station/station_file.h"
#include "sample/sample_feed.h"

enum class alert_kind { burst_begin, burst_end, board_paused, log_failing, disk_nearly_full, clock_unsynchronised };
constexpr std::size_t ALERT_KINDS = 6;

// "burst_begin", "board_paused", ...: the JSON's "kind" and the program's argument.
const char *alert_kind_name(alert_kind kind);

// One key of the alert's object and its value, already written as JSON.
struct alert_field {
    std::string key;
    std::string json;
};

struct station_alert {
    alert_kind kind;
    std::int64_t centiseconds; // epoch: when it happened
    std::vector<alert_field> fields;
};

// The one-line object the program reads: kind, time ("2026-12-25T10:15:03.27+01:00", local) and
// station first, then the alert's fields.
std::string alert_json(const station_alert &what, const std::string &station);
// A burst's begin or end with the event's fields.
station_alert burst_alert(alert_kind kind, const burst_event &event);

// At most one alert of a kind a minute; the clock is the caller's, so that tests set it.
class alert_limit {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds PERIOD{60};

    // Whether an alert of this kind may go now; if so, it counts from now.
    bool allows(alert_kind kind, clock::time_point now);

private:
    std::array<std::optional<clock::time_point>, ALERT_KINDS> last_{};
};

// What the tick hands on: a burst's begin or end, or a pause of the board.
struct tick_event {
    alert_kind kind;
    std::int64_t centiseconds;
    burst_event burst; // for the bursts
};

// The tick's side: the ring to the alert worker, told the live bursts and the feed's pauses. Both
// are called on the tick's thread and neither waits nor allocates; a full ring drops the newest.
class alert_feed final : public burst_listener {
public:
    alert_feed() = default;
    alert_feed(const alert_feed &) = delete;
    alert_feed &operator=(const alert_feed &) = delete;

    void told(burst_phase phase, const burst_event &event) override;
    // The pauses alone: the bursts come from the live finder.
    sample_subscriber subscriber();
    // The worker's side: the oldest event handed on, none when the ring is empty.
    std::optional<tick_event> next();

private:
    static constexpr std::size_t RING_ENTRIES = 64;

    static void take_pause(void *context, bool paused);

    one_way_ring<tick_event, RING_ENTRIES> ring_;
};

struct alert_station;

// The station's alerts: a worker of their own from the start to the end.
class station_alerts {
public:
    // Starts the worker before sampling starts; log_name is the log's path, whose directory's disk
    // is watched. It listens to the live bursts, told in sfu on a day the station has a
    // calibration for.
    station_alerts(const std::string &program, const std::string &log_name, live_bursts &bursts,
                   const station_description &station);
    station_alerts(const station_alerts &) = delete;
    station_alerts &operator=(const station_alerts &) = delete;
    // Stops the worker and waits for it, unless stop_within gave up on it: a worker left behind
    // keeps what it works with until it returns.
    ~station_alerts();

    // The feed's subscriber.
    sample_subscriber subscriber();
    // The main loop's word on the log's failing, which only the main thread may ask.
    void tell_log_failing(bool failing);
    // At the end: true when the worker ended within limit. A program still running is left to end
    // by itself.
    bool stop_within(std::chrono::milliseconds limit);

private:
    // Shared with the worker's thread.
    std::shared_ptr<alert_station> station_;
};
