// What a board's reader thread has taken in, and what each tick makes of it. The reader publishes
// running totals once a chunk under a sequence lock; the tick copies them without waiting. Count
// and sum are 64 bits, so a tick's mean holds every reading the fastest line can carry in 64 s.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "acquisition/converter_source.h"

// The readings of one chunk of bytes, gathered by the reader before it publishes them at once.
struct chunk_readings {
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    int newest = 0;

    void add(int reading)
    {
        ++count;
        sum += static_cast<std::uint64_t>(reading);
        newest = reading;
    }
};

class reading_account {
public:
    using steady = std::chrono::steady_clock;

    // mean: each take gives the mean of what came since the previous one, not the newest reading.
    // A reading counts for hold after it arrived.
    reading_account(bool mean, std::chrono::nanoseconds hold) : mean_(mean), hold_ns_(hold.count()) {}

    // The reader's side, from one thread.
    void publish(const chunk_readings &chunk, steady::time_point arrived);
    // Nothing read so far counts any more: a lost board pauses sampling at once.
    void lose();

    // The tick's side, from one thread: a reading 0-255 or NO_READING. Never waits or allocates.
    int take(steady::time_point now);

private:
    static constexpr std::int64_t NEVER = INT64_MIN; // no reading counts

    struct totals {
        std::uint64_t count = 0;
        std::uint64_t sum = 0;
        int newest = 0;
        std::int64_t newest_at_ns = NEVER; // steady clock
    };

    void store(const totals &published);
    bool copy_published(totals &copy) const;

    const bool mean_;
    const std::int64_t hold_ns_;

    // Published by the reader: an odd sequence while it writes the fields.
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::uint64_t> sum_{0};
    std::atomic<int> newest_{0};
    std::atomic<std::int64_t> newest_at_ns_{NEVER};

    // The reader's own.
    totals reader_totals_;

    // The tick's own.
    totals seen_;
    int last_mean_ = NO_READING;
};
