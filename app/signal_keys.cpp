/*
 * Signals become key codes here: the handler adds to a count and wakes the loop, which later takes
 * one command per call from the counts.
 */
#include "app/signal_keys.h"

#include <allegro.h>

#include <atomic>
#include <csignal>

namespace {

// Counts, so that two signals between passes give two commands.
std::atomic<int> marker_resets{0};
std::atomic<int> hard_copies{0};
void (*wake_loop)() = nullptr;

void note_command_signal(int number)
{
    (number == SIGUSR1 ? marker_resets : hard_copies).fetch_add(1, std::memory_order_relaxed);
    if (wake_loop)
        wake_loop();
}

bool take_one(std::atomic<int> &count)
{
    int now = count.load(std::memory_order_relaxed);
    // A failed exchange reloads now, so a signal arriving meanwhile is kept: with now 1 and the
    // count already 2, the retry stores 1.
    while (now > 0 && !count.compare_exchange_weak(now, now - 1, std::memory_order_relaxed)) {
    }
    return now > 0;
}

} // namespace

void catch_command_signals(void (*on_signal)())
{
    // Set before the handlers go in, as a signal may arrive at once.
    wake_loop = on_signal;
    struct sigaction action {};
    action.sa_handler = note_command_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
}

int signalled_key_waiting()
{
    return marker_resets.load(std::memory_order_relaxed) > 0 || hard_copies.load(std::memory_order_relaxed) > 0;
}

int read_signalled_key()
{
    // With one of each waiting, F3 comes first and F2 on the next call.
    if (take_one(marker_resets))
        return KEY_F3 << 8;
    if (take_one(hard_copies))
        return KEY_F2 << 8;
    return 0;
}
