// The sample history: the last 501 readings, shared by the sampling tick and the main loop.
#pragma once

#include <atomic>
#include <cstdint>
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

// The newest sample's sequence number under history_mutex: 1 for the first sample since the
// history was cleared, 0 while it holds none. A tick without a reading takes no number.
extern std::uint64_t newest_sequence;

// Clears every slot and the sequence.
void clear_history();
// Slot i takes slot i + 1 for i = 0..499; the caller then overwrites slot 500. Call under history_mutex.
void shift_history();

// Copies taken under the lock, so that every sample is read whole.
flux_sample newest_sample();
// Returns the sequence number of the sample copied into slot 500 (0: the history holds none);
// slot s then holds sample number (returned − (500 − s)) where that is at least 1.
std::uint64_t copy_history(flux_history &out);

// How many of the newest slots hold readings, for a history whose newest sample has this number.
inline int slots_with_readings(std::uint64_t newest)
{
    return newest < HISTORY_SLOTS ? static_cast<int>(newest) : HISTORY_SLOTS;
}
