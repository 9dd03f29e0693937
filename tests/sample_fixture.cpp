#include "sample_fixture.h"

flux_sample make_sample(int year, int month, int day, int hour, int minute, int second, int hundredths, int flux)
{
    flux_sample s{};
    s.date = {static_cast<int16_t>(year), static_cast<int8_t>(day), static_cast<int8_t>(month)};
    s.time = {static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), static_cast<uint8_t>(hundredths),
              static_cast<uint8_t>(second)};
    s.flux = flux;
    return s;
}
