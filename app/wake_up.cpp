#include "app/wake_up.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// An eventfd: a counter in the kernel, written with one system call, so the timer thread, the
// library's input thread, the web view's thread and a signal handler can all signal it. Atomic,
// because any of them may look at it while the main thread makes it.
std::atomic<int> wake_fd{-1};
std::atomic<std::uint64_t> keys_announced_so_far{0};

void wake_for_sample(void *, const flux_sample &, std::uint64_t, std::time_t)
{
    signal_wake_up();
}

void take_wake_ups(int fd)
{
    std::uint64_t count;
    if (read(fd, &count, sizeof count) < 0) {
        // Nothing was waiting.
    }
}

} // namespace

void open_wake_up()
{
    if (wake_fd.load() < 0)
        wake_fd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

void signal_wake_up()
{
    const int fd = wake_fd.load(std::memory_order_acquire);
    const std::uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
        // Only a full counter refuses, and then a wake-up is waiting anyway.
    }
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
    const int fd = wake_fd.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    pollfd waiting = {fd, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(ceiling.count())) > 0)
        take_wake_ups(fd);
}
