#include "acquisition/sampling.h"

#include <allegro.h>

#include "acquisition/converter_port.h"
#include "fluxlog/flux_log.h"

const int32_t acquisition_interval[INTERVAL_ENTRIES] = {0,    100,   250,   500,   1000, 2500,
                                                        5000, 10000, 15000, 30000, 64000};

int shorter_interval(int interval_index)
{
    return interval_index > 1 ? interval_index - 1 : interval_index;
}

int longer_interval(int interval_index)
{
    return interval_index <= INTERVAL_ENTRIES - 2 ? interval_index + 1 : interval_index;
}

void stamp_sample(flux_sample &sample, const timespec &now)
{
    tm local;
    localtime_r(&now.tv_sec, &local);
    sample.time.hour = static_cast<uint8_t>(local.tm_hour);
    sample.time.minute = static_cast<uint8_t>(local.tm_min);
    // A leap second reads as 60; the field holds it as the clock gives it.
    sample.time.second = static_cast<uint8_t>(local.tm_sec);
    sample.time.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
    sample.date.year = static_cast<int16_t>(local.tm_year + 1900);
    sample.date.month = static_cast<int8_t>(local.tm_mon + 1);
    sample.date.day = static_cast<int8_t>(local.tm_mday);
}

std::atomic<bool> sampling_paused{false};

namespace {
// Set before sampling starts; called by the tick on the timer thread.
void (*sample_listener)() = nullptr;
} // namespace

void set_sample_listener(void (*listener)())
{
    sample_listener = listener;
}

void start_sampling(int interval_index)
{
    install_int_ex(acquire_solar_flux, MSEC_TO_TIMER(acquisition_interval[interval_index]));
}

void stop_sampling()
{
    remove_int(acquire_solar_flux);
}

// The callback, and directly after it the end of the code that the memory locking covers.
void acquire_solar_flux()
{
    // No reading, no sample: the history, the log and the flag stay as they are.
    const int reading = read_converter();
    if (reading == NO_READING) {
        sampling_paused.store(true, std::memory_order_relaxed);
        return;
    }
    sampling_paused.store(false, std::memory_order_relaxed);
    flux_sample newest;
    {
        std::lock_guard<std::mutex> hold(history_mutex);
        shift_history();
        newest.flux = reading;
        // One reading of the clock gives both date and time, so they always agree at midnight.
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        stamp_sample(newest, now);
        record[NEWEST_SLOT] = newest;
        ++newest_sequence;
    }
    // Outside the history's lock: a slow disk holds up only the log, never the screen.
    write_sample_line(newest);
    record_updated.store(-1, std::memory_order_release);
    if (sample_listener)
        sample_listener();
}
END_OF_FUNCTION(acquire_solar_flux)
