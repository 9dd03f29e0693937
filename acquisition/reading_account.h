// What a board's reader thread has taken in, and what each tick makes of it. The reader publishes
// running totals once a chunk under a sequence lock; the tick copies them without waiting. Count
// and sum are 64 bits, so a tick's mean holds every reading the fastest line can carry in 64 s.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "acquisition/converter_source.h"

// The readings of one chunk of bytes, gathered by the reader before it publishes them at once.
// Readings are the board's own numbers, 0 to its full scale.
struct chunk_readings {
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    int newest = 0;
    // A line after the newest reading held a number above the full scale: the board's value is
    // no longer the newest reading.
    bool ends_unreadable = false;

    void add(int reading)
    {
        ++count;
        sum += static_cast<std::uint64_t>(reading);
        newest = reading;
        ends_unreadable = false;
    }
    void add(const chunk_readings &later)
    {
        count += later.count;
        sum += later.sum;
        if (later.count > 0)
            newest = later.newest;
        ends_unreadable = later.count > 0 ? later.ends_unreadable : ends_unreadable || later.ends_unreadable;
    }
};

class reading_account {
public:
    using steady = std::chrono::steady_clock;

    // mean: each take gives the mean of what came since the previous one, not the newest reading.
    // full_scale: the board's largest reading, shown as 255.
    reading_account(bool mean, int full_scale) : mean_(mean), full_scale_(static_cast<std::uint64_t>(full_scale)) {}

    // The reader's side, from one thread. The newest reading counts until counts_until.
    void publish(const chunk_readings &chunk, steady::time_point counts_until);
    // Nothing read so far counts any more: a lost board pauses sampling at once.
    void lose();

    // The tick's side, from one thread: a reading 0-255 or NO_READING. Never waits or allocates.
    int take(steady::time_point now);
    // The board's own value behind the last reading take gave, for a full scale above 255: the
    // newest reading, or the mean rounded. The tick's.
    board_value last_board_value() const;

private:
    static constexpr std::int64_t NEVER = INT64_MIN; // no reading counts

    struct totals {
        std::uint64_t count = 0;
        std::uint64_t sum = 0;
        int newest = 0;
        std::int64_t counts_until_ns = NEVER; // steady clock
    };

    void store(const totals &published);
    bool copy_published(totals &copy) const;
    // round(sum / count * 255 / full scale): the board's mean first, scaled once.
    int scaled(std::uint64_t sum, std::uint64_t count) const;
    // The reading and the board's value for this sum of count readings.
    int take_mean(std::uint64_t sum, std::uint64_t count);

    const bool mean_;
    const std::uint64_t full_scale_;

    // Published by the reader: an odd sequence while it writes the fields.
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::uint64_t> sum_{0};
    std::atomic<int> newest_{0};
    std::atomic<std::int64_t> counts_until_ns_{NEVER};

    // The reader's own.
    totals reader_totals_;

    // The tick's own.
    totals seen_;
    int last_mean_ = NO_READING;
    int last_value_ = 0; // the board's, behind the last reading given
};
