// The sample history: the last 501 readings as the feed hands them, and whether the converter gives
// any now. The tick stores through its subscriber; the main loop copies.
#pragma once

#include <cstdint>
#include <mutex>

#include "sample/flux_sample.h"
#include "sample/sample_feed.h"

class sample_history {
public:
    // Shifts every slot one older and stores each sample in slot 500 with its number; follows the
    // pauses. Subscribed before sampling starts, so that its numbers count from 1.
    sample_subscriber subscriber();

    // Copies taken under the lock, so that every sample is read whole. Any thread.
    flux_sample newest() const;
    // The newest sample's number, 0 while the history holds none.
    std::uint64_t newest_sequence() const;
    // Returns the number of the sample copied into slot 500; slot s then holds sample number
    // (returned − (500 − s)) where that is at least 1.
    std::uint64_t copy(flux_history &out) const;
    // The last tick found no reading.
    bool reading_missing() const;

private:
    static void take(void *history, const flux_sample &sample, std::uint64_t sequence, std::time_t stamp_seconds);
    static void follow_pause(void *history, bool paused);

    // Held by the tick while it shifts and stores, and by readers only for short copies: a reader
    // always sees whole ticks.
    mutable std::mutex mutex_;
    flux_history slots_{}; // slot 0 the oldest
    std::uint64_t newest_ = 0;
    bool missing_ = false;
};
