#include "app/wake_up.h"

#include <atomic>
#include <cstdint>

#include "sample/wake_signal.h"

namespace {

// The timer thread, the library's input thread, the web view's thread and a signal handler all
// raise it; atomic, because any of them may look at it while the main thread makes it.
std::atomic<wake_signal *> station_wake{nullptr};
std::atomic<std::uint64_t> keys_announced_so_far{0};

void wake_for_sample(void *, const flux_sample &, std::uint64_t, std::time_t)
{
    signal_wake_up();
}

} // namespace

void open_wake_up()
{
    if (station_wake.load() == nullptr)
        station_wake.store(lasting_wake_signal(), std::memory_order_release);
}

void signal_wake_up()
{
    if (const wake_signal *wake = station_wake.load(std::memory_order_acquire))
        wake->raise();
}

sample_subscriber wake_up_subscriber()
{
    return {nullptr, wake_for_sample, nullptr};
}

int announce_key(int value)
{
    keys_announced_so_far.fetch_add(1, std::memory_order_release);
    signal_wake_up();
    return value;
}

std::uint64_t keys_announced()
{
    return keys_announced_so_far.load(std::memory_order_acquire);
}

// The input thread (app/x_events) runs on while the loop sleeps: it is what turns the X server's
// events into keys, and holding it back lost keys.
void wait_for_work(std::chrono::milliseconds ceiling)
{
    if (const wake_signal *wake = station_wake.load(std::memory_order_acquire))
        wake->wait(ceiling);
}
