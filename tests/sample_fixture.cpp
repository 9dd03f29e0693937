/*
 * Builds samples from plain numbers and keeps a stand-alone history whose stamps carry each
 * reading's number.
 */
#include "sample_fixture.h"

#include <algorithm>

flux_sample make_sample(int year, int month, int day, int hour, int minute, int second, int hundredths, int flux)
{
    flux_sample s{};
    s.date = {static_cast<int16_t>(year), static_cast<int8_t>(day), static_cast<int8_t>(month)};
    s.time = {static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), static_cast<uint8_t>(hundredths),
              static_cast<uint8_t>(second)};
    s.flux = flux;
    return s;
}

void ticked_history::take(int flux)
{
    ++newest;
    std::copy(slots + 1, slots + HISTORY_SLOTS, slots);
    // The number goes into minute and second: reading 75 is stamped 09:01:15, and 1 * 60 + 15
    // gives 75 back. Reading 3600 wraps to 0.
    const int number = static_cast<int>(newest % 3600);
    slots[NEWEST_SLOT] = make_sample(2005, 7, 14, 9, number / 60, number % 60, 0, flux);
}

int reading_number(const flux_sample &reading)
{
    return reading.time.minute * 60 + reading.time.second;
}
