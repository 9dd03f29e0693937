// The one way tests build a sample: every field given, in the order a log line prints them.
#pragma once

#include <cstdint>

#include "sample/flux_sample.h"

flux_sample make_sample(int year, int month, int day, int hour, int minute, int second, int hundredths, int flux);

// The history as the tick keeps it, for drawing code that must not link the live one: each reading
// shifts the older ones up a slot and lands in slot 500, numbered from 1. Its stamp tells its number.
struct ticked_history {
    flux_history slots{};
    std::uint64_t newest = 0;

    void take(int flux);
};

// The number that ticked_history gave this reading (up to 3599).
int reading_number(const flux_sample &reading);
