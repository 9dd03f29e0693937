// The sample history: the last 501 readings, shared by the sampling tick and the main loop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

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
    int32_t flux;
};

constexpr int HISTORY_SLOTS = 501;
constexpr int NEWEST_SLOT = 500;

using flux_history = flux_sample[HISTORY_SLOTS];

// Written only by the tick, under history_mutex. Slot 0 is the oldest, slot 500 the newest.
extern flux_history record;
// −1 once a tick has stored a sample, 0 when the main loop has taken note. Stored with release,
// read with acquire, so a reader that sees −1 also sees the sample behind it.
extern std::atomic<int> record_updated;
// Held by the tick while it shifts and stores, and by the main thread only for short copies: a
// reader always sees whole ticks. The log has a lock of its own.
extern std::mutex history_mutex;

void clear_history();
// Slot i takes slot i + 1 for i = 0..499; the caller then overwrites slot 500. Call under history_mutex.
void shift_history();

// Copies taken under the lock, so that every sample is read whole.
flux_sample newest_sample();
void copy_history(flux_history &out);

// The memory locking that interrupt-driven DOS needs; no-ops elsewhere, kept for the same start-up order.
void lock_shared_memory();

// The field layout of the operating system's records, which stored dumps and tools may rely on.
static_assert(sizeof(flux_date) == 4 && sizeof(flux_time) == 4 && sizeof(flux_sample) == 12);
static_assert(offsetof(flux_sample, date) == 0 && offsetof(flux_sample, time) == 4 &&
              offsetof(flux_sample, flux) == 8);
static_assert(offsetof(flux_date, year) == 0 && offsetof(flux_date, day) == 2 && offsetof(flux_date, month) == 3);
static_assert(offsetof(flux_time, minute) == 0 && offsetof(flux_time, hour) == 1 &&
              offsetof(flux_time, hundredths) == 2 && offsetof(flux_time, second) == 3);
