// The mean of the newest readings over a span of seconds, dated at its middle reading: a peak
// measured on it is not raised by the noise, and at intervals as long as the span it is the
// reading itself.
#pragma once

#include <cstdint>

#include "bursts/fixed_ring.h"

class running_mean {
public:
    running_mean(double span_seconds, double shortest_interval_seconds);

    void clear();
    void add(std::int64_t centiseconds, int flux);
    // Need a reading.
    double mean() const;
    std::int64_t middle_time() const;

private:
    struct timed {
        std::int64_t centiseconds;
        int flux;
    };

    std::int64_t span_cs_;
    fixed_ring<timed> readings_;
    long sum_ = 0;
};
