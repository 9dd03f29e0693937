// The sampling heartbeat: one tick per interval on the library's timer thread.
#pragma once

#include <cstdint>
#include <ctime>

#include "sample/flux_sample.h"
#include "sample/sample_feed.h"

constexpr int INTERVAL_ENTRIES = 11;
constexpr int FIRST_INTERVAL_INDEX = 3;
// Milliseconds; entry 0 is never selected.
extern const int32_t acquisition_interval[INTERVAL_ENTRIES];

// One step shorter (F4) or longer (F5), staying within 1 to 10.
int shorter_interval(int interval_index);
int longer_interval(int interval_index);

// Where the ticks' samples go. Chosen before sampling starts.
void choose_sample_feed(sample_feed &feed);

// The timer callback: read the converter; a reading is stamped and handed to the feed, a tick
// without one tells the feed so. While the timer runs it, a tick less than half the interval
// after the previous sample takes none (the library's catch-up bursts).
void acquire_solar_flux();

// Where the ticks come from: the library's timer (it needs a display), or a thread of the
// station's own on the same schedule. Chosen before sampling starts.
enum class tick_clock { library, own_thread };
void choose_tick_clock(tick_clock clock);

// Installs (or re-times in place) the tick at the interval that interval_index selects.
void start_sampling(int interval_index);
void stop_sampling();

// Date and time of one instant of the wall clock, in the local time zone.
void stamp_sample(flux_sample &sample, const timespec &now);
