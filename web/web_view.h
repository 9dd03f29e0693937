// The station's web view (VANTOR_HTTP): a live page, the stream of readings and events, the
// readings as JSON, the panel as a PNG, the logs and the days' plots. It runs on threads of its
// own at a lower priority than the station's, and takes the sample feed's samples and pauses and
// the main loop's facts without ever making either wait.
#pragma once

#include <allegro.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "sample/sample_feed.h"
#include "web/day_plots.h"
#include "web/event_hub.h"
#include "web/http_server.h"
#include "web/screen_pictures.h"
#include "web/station_facts.h"
#include "web/wake_signal.h"

struct web_view_settings {
    std::string address = "127.0.0.1"; // numeric
    int port = 0;                      // 0: one the system chooses
    std::string log_name;              // the station's log name or pattern
    std::string source;                // the converter, for a pause's reason
    void (*wake_station)() = nullptr;  // a pass of the main loop, for a copy of the panel; never waits
    std::string (*pause_reason)() = nullptr; // the converter's own reason for a pause, or ""; on the hub's thread
    web_limits limits;
};

class web_view {
public:
    explicit web_view(const web_view_settings &settings);
    web_view(const web_view &) = delete;
    web_view &operator=(const web_view &) = delete;
    ~web_view();

    // Binds the address and starts serving; "" or why not, for the user.
    std::string start();
    int port() const { return port_; }

    // The tick's side: never waits or allocates.
    void sample_taken(const flux_sample &sample, std::uint64_t sequence) { hub_.sample_taken(sample, sequence); }
    void pause_changed(bool paused) { hub_.pause_changed(paused); }
    // Both as the feed's subscriber.
    sample_subscriber subscriber();
    // The main thread's, after each pass with the panel still held.
    void pass_shown(BITMAP *target, int width, int height, const station_facts &facts);

    // Every stream ends, waiting requests are answered, the server closes its connections.
    void stop();

    std::size_t streams() const { return hub_.streams(); }

private:
    void run_hub();
    void run_worker();
    void chart_from_logs();

    const web_view_settings settings_;
    const log_place logs_;
    int port_ = 0;
    wake_signal hub_wake_;
    wake_signal worker_wake_;
    event_hub hub_;
    screen_pictures screen_;
    day_plots plots_;
    http_server server_;
    std::thread hub_thread_;
    std::thread worker_thread_;
    std::atomic<bool> stopping_{false};
    bool running_ = false;
    // The main thread's: what it last handed over.
    bool facts_handed_ = false;
    station_facts last_facts_{};
};

// The program's one web view.
// Starts it; "" or the line that refuses the start. serving: where it is, for the user.
std::string start_web_view(const web_view_settings &settings, std::string &serving);
// Its subscriber to the sample feed, and the main loop's watch.
sample_subscriber web_view_subscriber();
void web_view_pass(BITMAP *target, int width, int height, const station_facts &facts);
// At the end, waiting at most longest for clients on a stuck disk; false when it did not get there.
bool stop_web_view(std::chrono::milliseconds longest);
