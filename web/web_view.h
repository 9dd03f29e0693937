// The station's web view (VANTOR_HTTP): a live page, the stream of readings and events, the
// readings as JSON, the panel as a PNG, the logs, the days' plots and their bursts. It runs on threads of its
// own at a lower priority than the station's, and takes the sample feed's samples and pauses and
// the main loop's facts without ever making either wait. Its server, its hub and its pictures stay
// behind this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "bursts/burst_event.h"
#include "sample/board_lines.h"
#include "sample/flux_sample.h"
#include "sample/sample_feed.h"
#include "sample/station_facts.h"
#include "station/station_file.h"

struct BITMAP;

struct web_limits {
    // Connections served at once, each from its first request on; the next requests get 503. A
    // connection that has sent nothing yet holds no place: idle sockets cannot lock others out.
    unsigned clients = 32;
    std::size_t header_bytes = 8192; // the request line and headers; more gets 431
    std::chrono::seconds request_time{10}; // for a whole request, from its first byte or the answer before
    std::chrono::seconds full_socket{30};  // a client that takes nothing for this long is dropped
};

struct web_view_settings {
    std::string address = "127.0.0.1"; // numeric
    int port = 0;                      // 0: one the system chooses
    std::string log_name;              // the station's log name or pattern
    std::string source;                // the converter, for a pause's reason
    std::string source_setting;        // VANTOR_SOURCE as given, "" when unset
    void (*wake_station)() = nullptr;  // a pass of the main loop, for a copy of the panel; never waits
    std::string (*pause_reason)() = nullptr; // the converter's own reason for a pause, or ""; on the hub's thread
    board_lines (*source_lines)() = nullptr; // how the board's lines are read; on the server's thread
    station_description station;       // the site (for the sun) and the calibrations, when described
    std::string station_file;          // the file it was read from, named when its calibration is old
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
    int port() const;

    // The tick's side: never waits or allocates.
    void sample_taken(const flux_sample &sample, std::uint64_t sequence, std::time_t stamp_seconds);
    void pause_changed(bool paused);
    // Both as the feed's subscriber.
    sample_subscriber subscriber();
    // The live burst finder's listener, on the tick's thread: never waits or allocates.
    burst_listener &bursts();
    // The main thread's, after each pass with the panel still held.
    void pass_shown(BITMAP *target, int width, int height, const station_facts &facts);

    // Every stream ends, waiting requests are answered, the server closes its connections.
    void stop();
    // The same, waiting at most longest for threads held by a stuck disk; false when it did not
    // get there: what is stuck is left behind, and the view must then last as long as the program.
    bool stop_within(std::chrono::milliseconds longest);

    std::size_t streams() const;

private:
    struct parts;
    std::unique_ptr<parts> parts_;
};

// A view for the station, started: null when it cannot serve, with the line that refuses the start
// in refusal; else serving says where it is, for the user.
std::unique_ptr<web_view> start_web_view(const web_view_settings &settings, std::string &refusal,
                                         std::string &serving);
