#include "acquisition/sampling.h"

#include <allegro.h>

#include <memory>

#include "acquisition/converter_port.h"
#include "acquisition/own_timer.h"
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
void (*sample_stream_listener)(const flux_sample &, std::uint64_t) = nullptr;

// The interval in force while the library's timer runs the tick (0: ticks come only from direct
// calls, which are all taken), and the boot-clock time of the previous sample.
std::atomic<int32_t> interval_in_force_ms{0};
std::atomic<int64_t> previous_sample_ns{INT64_MIN};

int64_t boot_clock_ns()
{
    // The boot clock runs on through a suspended machine, so a resumed station sees the real gap.
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The library fires the ticks it missed back to back after its thread was held up (a stopped
// process, a suspended machine), and one at once when the interval is shortened. Those come less
// than half an interval after the previous sample: a gap in the record, never a burst of made-up
// readings.
bool too_soon_after_previous_sample(int64_t now_ns)
{
    const int64_t interval_ns = int64_t{interval_in_force_ms.load(std::memory_order_relaxed)} * 1000000;
    const int64_t previous = previous_sample_ns.load(std::memory_order_relaxed);
    return interval_ns > 0 && previous != INT64_MIN && now_ns - previous < interval_ns / 2;
}
} // namespace

void set_sample_listener(void (*listener)())
{
    sample_listener = listener;
}

void set_sample_stream_listener(void (*listener)(const flux_sample &sample, std::uint64_t sequence))
{
    sample_stream_listener = listener;
}

namespace {
// The station's own ticks, when the library's timer cannot run (no display); made by the first
// start and ended by stop_sampling.
tick_clock clock_in_use = tick_clock::library;
std::unique_ptr<own_timer> own_ticks;
} // namespace

void choose_tick_clock(tick_clock clock)
{
    clock_in_use = clock;
}

void start_sampling(int interval_index)
{
    const int32_t milliseconds = acquisition_interval[interval_index];
    interval_in_force_ms.store(milliseconds, std::memory_order_relaxed);
    if (clock_in_use == tick_clock::library) {
        install_int_ex(acquire_solar_flux, MSEC_TO_TIMER(milliseconds));
        return;
    }
    if (!own_ticks)
        own_ticks = std::make_unique<own_timer>(acquire_solar_flux);
    own_ticks->run_every(std::chrono::milliseconds(milliseconds));
}

void stop_sampling()
{
    if (clock_in_use == tick_clock::library)
        remove_int(acquire_solar_flux);
    else
        own_ticks.reset();
    interval_in_force_ms.store(0, std::memory_order_relaxed);
}

// The callback, and directly after it the end of the code that the memory locking covers.
void acquire_solar_flux()
{
    const int64_t now_ns = boot_clock_ns();
    if (too_soon_after_previous_sample(now_ns))
        return; // the converter is not read: a mean source goes on integrating to the next tick
    // No reading, no sample: the history, the log and the flag stay as they are.
    const int reading = read_converter();
    if (reading == NO_READING) {
        sampling_paused.store(true, std::memory_order_relaxed);
        return;
    }
    sampling_paused.store(false, std::memory_order_relaxed);
    previous_sample_ns.store(now_ns, std::memory_order_relaxed);
    flux_sample newest;
    std::uint64_t sequence;
    timespec now;
    {
        std::lock_guard<std::mutex> hold(history_mutex);
        shift_history();
        newest.flux = reading;
        // One reading of the clock gives both date and time, so they always agree at midnight.
        clock_gettime(CLOCK_REALTIME, &now);
        stamp_sample(newest, now);
        record[NEWEST_SLOT] = newest;
        sequence = ++newest_sequence;
    }
    // Queued for the log's own thread: the tick never waits for a disk.
    write_sample_line(newest, sequence, now.tv_sec);
    record_updated.store(-1, std::memory_order_release);
    if (sample_listener)
        sample_listener();
    if (sample_stream_listener)
        sample_stream_listener(newest, sequence);
}
END_OF_FUNCTION(acquire_solar_flux)
