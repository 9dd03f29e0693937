/*
 * Keeps a ring of the latest spacings between arrivals and sets the hold length from their median
 * whenever one is added.
 */
#include "acquisition/reading_hold.h"

#include <algorithm>

void reading_hold::arrived(steady::time_point at)
{
    if (has_previous_) {
        spacings_[next_] = {at - previous_, at};
        next_ = (next_ + 1) % KEPT;
        kept_ = std::min(kept_ + 1, KEPT);
        settle(at);
    }
    has_previous_ = true;
    previous_ = at;
}

void reading_hold::settle(steady::time_point now)
{
    std::array<steady::duration, KEPT> recent{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < kept_; ++i) {
        if (now - spacings_[i].ended <= WINDOW)
            recent[count++] = spacings_[i].length;
    }
    // The spacing just added ended now, so count is at least 1 and middle points at a real entry.
    const auto middle = recent.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(recent.begin(), middle, recent.begin() + static_cast<std::ptrdiff_t>(count));
    // A median of 50 ms gives 150 ms, raised to 250; one of 2 s gives 6 s, cut to 5.
    length_ = std::clamp<steady::duration>(3 * *middle, SHORTEST, LONGEST);
}
