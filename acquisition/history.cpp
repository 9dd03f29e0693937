/*
 * Stores samples in one fixed array, newest last, and hands out copies taken under the mutex.
 */
#include "acquisition/history.h"

#include <cstring>

flux_history record;
std::atomic<int> record_updated{0};
std::mutex history_mutex;
std::uint64_t newest_sequence = 0;

void clear_history()
{
    std::lock_guard<std::mutex> hold(history_mutex);
    for (flux_sample &sample : record) {
        sample.date.year = 0;
        sample.date.month = 0;
        sample.date.day = 0;
        sample.time.hour = 0;
        sample.time.minute = 0;
        sample.time.second = 0;
        sample.time.hundredths = 0;
        sample.flux = 0;
    }
    newest_sequence = 0;
}

void shift_history()
{
    // Ascending order reads each slot before it is overwritten; slot 0's old sample drops out, and
    // slot 500 still holds its previous sample until the caller replaces it.
    for (int i = 0; i < NEWEST_SLOT; ++i)
        record[i] = record[i + 1];
}

flux_sample newest_sample()
{
    std::lock_guard<std::mutex> hold(history_mutex);
    return record[NEWEST_SLOT];
}

std::uint64_t copy_history(flux_history &out)
{
    std::lock_guard<std::mutex> hold(history_mutex);
    std::memcpy(out, record, sizeof record);
    return newest_sequence;
}
