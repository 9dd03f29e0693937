/*
 * Wakes a thread through an eventfd: raise adds to the counter, and wait polls it, then reads it
 * back to zero, so several raises end one wait.
 */
#include "sample/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

wake_signal::wake_signal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

wake_signal::~wake_signal()
{
    if (fd_ >= 0)
        close(fd_);
}

void wake_signal::raise() const
{
    // The write may change errno under the code a signal handler interrupted.
    const int interrupted = errno;
    const std::uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
        // Only a full counter refuses, and then a raise is waiting anyway.
    }
    errno = interrupted;
}

void wake_signal::wait(std::chrono::milliseconds longest) const
{
    pollfd watched = poll_entry();
    poll(&watched, 1, static_cast<int>(longest.count()));
    take(watched);
}

wake_signal *lasting_wake_signal()
{
    auto *made = new wake_signal;
    if (made->ready())
        return made;
    delete made;
    return nullptr;
}

void wake_signal::take(const pollfd &polled) const
{
    std::uint64_t count;
    // The descriptor is non-blocking, so an already emptied counter fails the read at once.
    if ((polled.revents & POLLIN) && read(fd_, &count, sizeof count) < 0) {
        // Taken already.
    }
}
