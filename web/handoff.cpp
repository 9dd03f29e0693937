#include "web/handoff.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

wake_signal::wake_signal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

wake_signal::~wake_signal()
{
    if (fd_ >= 0)
        close(fd_);
}

void wake_signal::raise()
{
    const std::uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
        // Already raised as far as a counter goes: the thread wakes all the same.
    }
}

void wake_signal::wait(std::chrono::milliseconds longest)
{
    pollfd waiting = {fd_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(longest.count())) <= 0)
        return;
    std::uint64_t count;
    if (read(fd_, &count, sizeof count) < 0) {
        // Taken already.
    }
}
