// The sample history: the last 501 readings, shared by the sampling tick and the main loop.
#pragma once

#include <atomic>
#include <mutex>

#include "acquisition/flux_sample.h"

// Written only by the tick, under history_mutex. Slot 0 is the oldest, slot 500 the newest.
extern flux_history record;
// −1 once a tick has stored a sample, 0 when the main loop has taken note. Stored with release,
// read with acquire, so a reader that sees −1 also sees the sample behind it.
extern std::atomic<int> record_updated;
// Held by the tick while it shifts and stores, and by the main thread only for short copies: a
// reader always sees whole ticks. The log has a lock of its own.
extern std::mutex history_mutex;

void clear_history();
// Slot i takes slot i + 1 for i = 0..499; the caller then overwrites slot 500. Call under history_mutex.
void shift_history();

// Copies taken under the lock, so that every sample is read whole.
flux_sample newest_sample();
void copy_history(flux_history &out);
