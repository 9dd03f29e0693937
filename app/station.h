// What the main thread owns for the whole run; the tick shares only the history and the log.
#pragma once

#include <allegro.h>

#include <chrono>
#include <string>

#include "acquisition/history.h"
#include "acquisition/sampling.h"
#include "app/settings.h"
#include "display/layout.h"
#include "display/markers.h"

struct station {
    BITMAP *target = nullptr; // the program hands it screen
    layout lay{};
    int interval_index = FIRST_INTERVAL_INDEX;
    int vertical_zoom = FIRST_VERTICAL_ZOOM;
    extremes markers = initial_extremes();
    std::string log_file_name;
    int quit_requested = 0;
    flux_history chart_copy{}; // what the chart is drawn from, copied under the lock
    snapshot_setting snapshot;
    std::chrono::steady_clock::time_point next_snapshot{};
    bool snapshot_failing = false;
    void (*pass_ended)(int last_key) = nullptr; // for the benchmark: each pass's end, outside the screen
};
