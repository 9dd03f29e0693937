// One reading with its time stamp, and the history's shape: the type that every subsystem shares.
// Nothing here is shared state.
#pragma once

#include <cstddef>
#include <cstdint>

// Laid out as the operating system's date and time records: day before month, minute before hour.
struct flux_date {
    int16_t year;
    int8_t day;
    int8_t month;
};

struct flux_time {
    uint8_t minute;
    uint8_t hour;
    uint8_t hundredths;
    uint8_t second;
};

struct flux_sample {
    flux_date date;
    flux_time time;
    int32_t flux; // 0 to 255: what the screen shows
    // A board whose range is above 255 (max=1023, say): its own value, 0 to full_scale, of which
    // flux is the scaled byte. full_scale 0: an 8-bit reading, full unused.
    uint16_t full = 0;
    uint16_t full_scale = 0;
};

constexpr int HISTORY_SLOTS = 501;
constexpr int NEWEST_SLOT = 500;

using flux_history = flux_sample[HISTORY_SLOTS];

// How many of the newest slots hold readings, for a history whose newest sample has this number
// (numbers count from 1; 0: none yet).
inline int slots_with_readings(std::uint64_t newest)
{
    return newest < HISTORY_SLOTS ? static_cast<int>(newest) : HISTORY_SLOTS;
}

// The field layout of the operating system's records, which stored dumps and tools may rely on;
// the board's own value comes after them.
static_assert(sizeof(flux_date) == 4 && sizeof(flux_time) == 4 && sizeof(flux_sample) == 16);
static_assert(offsetof(flux_sample, date) == 0 && offsetof(flux_sample, time) == 4 &&
              offsetof(flux_sample, flux) == 8 && offsetof(flux_sample, full) == 12);
static_assert(offsetof(flux_date, year) == 0 && offsetof(flux_date, day) == 2 && offsetof(flux_date, month) == 3);
static_assert(offsetof(flux_time, minute) == 0 && offsetof(flux_time, hour) == 1 &&
              offsetof(flux_time, hundredths) == 2 && offsetof(flux_time, second) == 3);
