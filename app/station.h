// What the main thread owns for the whole run; the tick reaches it only through the sample feed's
// subscribers (the history, the log, the wake-up).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "acquisition/history.h"
#include "acquisition/sampling.h"
#include "app/settings.h"
#include "display/layout.h"
#include "display/markers.h"
#include "display/strip_chart.h"
#include "fluxlog/flux_log.h"
#include "sample/station_facts.h"

struct BITMAP;

// What the key commands do beyond the station's own state: a seam, so that tests see the effects.
struct station_effects {
    void (*sample_every)(int interval_index); // install the tick at this interval
    void (*toggle_log)(flux_log &log, const char *name);
    void (*hard_copy)(BITMAP *target, int width, int height);
    void (*write_separator)(flux_log &log);
    void (*key_not_managed)(int value); // says so; the program then ends unless told otherwise
};
extern const station_effects program_effects;

// Where each pass's key comes from: the keyboard (every waiting key read, the last one acted
// on), or the command signals of a station without a screen.
struct key_source {
    int (*waiting)(); // a key is waiting
    int (*next)();    // the key for this pass, 0 for none
};
extern const key_source keyboard_keys;

constexpr std::uint64_t CHART_NEVER_DRAWN = ~std::uint64_t{0};

struct station {
    BITMAP *target = nullptr; // the program hands it screen, or the panel's memory bitmap without one
    layout lay{};
    int interval_index = FIRST_INTERVAL_INDEX;
    int vertical_zoom = FIRST_VERTICAL_ZOOM;
    extremes markers = initial_extremes();
    flux_log *log = nullptr; // main's, which F1 toggles and the fields show
    std::string log_file_name;
    int quit_requested = 0;
    const sample_history *history = nullptr; // the feed's, which the passes show
    flux_history chart_copy{};                // what the chart is drawn from, copied under the lock
    // The number of the copy's newest sample; none before the first pass, which draws the chart's
    // background and grid before any reading has come.
    std::uint64_t chart_sequence = CHART_NEVER_DRAWN;
    snapshot_setting snapshot;
    std::chrono::steady_clock::time_point next_snapshot{};
    const station_effects *effects = &program_effects;
    key_source keys = keyboard_keys;
    unused_keys unused = unused_keys::end_station; // VANTOR_KEYS
    void (*pass_ended)(int last_key) = nullptr; // for the benchmark: each pass's end, outside the screen
    marker_reset_note resets;                     // the F3s so far, for the web view
    // Told after every pass with the panel still held: the web view, the alerts and the publisher,
    // when they run. Never waits.
    std::function<void(BITMAP *target, int width, int height, const station_facts &facts)> watch;
};
