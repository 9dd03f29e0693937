// The sampling heartbeat: one tick per interval on the library's timer thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "acquisition/history.h"

constexpr int INTERVAL_ENTRIES = 11;
constexpr int FIRST_INTERVAL_INDEX = 3;
// Milliseconds; entry 0 is never selected.
extern const int32_t acquisition_interval[INTERVAL_ENTRIES];

// One step shorter (F4) or longer (F5), staying within 1 to 10.
int shorter_interval(int interval_index);
int longer_interval(int interval_index);

// The timer callback: read the converter; when it gave a reading, shift, store, stamp and number
// it, queue it for the log and raise record_updated. While the timer runs it, a tick less than
// half the interval after the previous sample takes none (the library's catch-up bursts).
void acquire_solar_flux();

// Called by every tick that stored a sample, after record_updated; must not wait or allocate.
// Set before sampling starts.
void set_sample_listener(void (*listener)());
// The same for a consumer of the sample stream (the web view): handed each sample and its number
// after the listener, under the same rules.
void set_sample_stream_listener(void (*listener)(const flux_sample &sample, std::uint64_t sequence));

// Set by a tick that found no reading, cleared by one that took a sample: the screen shows it.
extern std::atomic<bool> sampling_paused;

// Where the ticks come from: the library's timer (it needs a display), or a thread of the
// station's own on the same schedule. Chosen before sampling starts.
enum class tick_clock { library, own_thread };
void choose_tick_clock(tick_clock clock);

// Installs (or re-times in place) the tick at the interval that interval_index selects.
void start_sampling(int interval_index);
void stop_sampling();

// Date and time of one instant of the wall clock, in the local time zone.
void stamp_sample(flux_sample &sample, const timespec &now);
