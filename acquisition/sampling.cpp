#include "acquisition/sampling.h"

#include <allegro.h>

#include <atomic>
#include <memory>

#include "acquisition/converter_port.h"
#include "acquisition/own_timer.h"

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

namespace {
// Chosen before sampling starts; used by the tick on the timer thread.
std::atomic<sample_feed *> chosen_feed{nullptr};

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

// One reading of the clock gives both date and time, so they always agree at midnight.
flux_sample stamped_now(int reading, const board_value &value, timespec &now)
{
    flux_sample sample{};
    sample.flux = reading;
    sample.full = static_cast<uint16_t>(value.value);
    sample.full_scale = static_cast<uint16_t>(value.full_scale);
    clock_gettime(CLOCK_REALTIME, &now);
    stamp_sample(sample, now);
    return sample;
}
} // namespace

void choose_sample_feed(sample_feed &feed)
{
    chosen_feed.store(&feed, std::memory_order_release);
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

void acquire_solar_flux()
{
    const int64_t now_ns = boot_clock_ns();
    if (too_soon_after_previous_sample(now_ns))
        return; // the converter is not read: a mean source goes on integrating to the next tick
    sample_feed &feed = *chosen_feed.load(std::memory_order_acquire);
    const int reading = read_converter();
    if (reading == NO_READING) {
        feed.hand_missing_reading();
        return;
    }
    previous_sample_ns.store(now_ns, std::memory_order_relaxed);
    timespec now;
    const flux_sample newest = stamped_now(reading, converter_board_value(), now);
    feed.hand_sample(newest, now.tv_sec);
}
