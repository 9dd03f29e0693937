// What the main loop knows of the station after each pass, as it hands it to those that show or
// tell it (the web view, the alerts, the publisher): the log's state, the interval, the extremes
// and the last marker reset.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "sample/flux_sample.h"

enum class log_state : std::uint8_t { off, on, failing };

// The last F3: when it was pressed and the newest reading the station had shown then.
struct marker_reset_note {
    std::uint64_t count = 0; // since start
    std::time_t at = 0;
    std::uint64_t after = 0;
    bool logged = false; // a separator line went into the log
};

// What the station's status fields and markers show, as the main loop hands it to the web view
// after each pass (a pause comes from the sample feed instead). A plain value: the main thread
// fills it, the web view keeps copies.
struct station_facts {
    log_state log = log_state::off;
    int interval_ms = 0;
    bool has_extremes = false;
    flux_sample highest{};
    flux_sample lowest{};
    marker_reset_note resets;
    std::string log_reason;         // why the log is failing, or off after a failed open; "" else
    std::uint64_t lost_readings = 0; // readings the log did not get since the start
    std::string picture_trouble;    // why the hard copy or the snapshot cannot be written; "" else
};
