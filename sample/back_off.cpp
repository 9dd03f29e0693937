#include "sample/back_off.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

back_off::back_off()
    : random_(static_cast<unsigned>(getpid()) ^
              static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()))
{
}

std::chrono::milliseconds back_off::next_pause()
{
    // The doubling stops counting at six failures, past the longest already, so it never overflows.
    const std::int64_t longest =
        std::min<std::int64_t>(LONGEST_BACK_OFF.count(), FIRST_BACK_OFF.count() << std::min(failures_, 6));
    ++failures_;
    return std::chrono::milliseconds(std::uniform_int_distribution<std::int64_t>(longest / 2, longest)(random_));
}
