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
    wait_watching(longest, {});
}

std::vector<int> wake_signal::wait_watching(std::chrono::milliseconds longest, const std::vector<int> &sockets)
{
    std::vector<pollfd> waiting = {{fd_, POLLIN, 0}};
    // Only the peer's close: a socket's own data would wake the loop again at once.
    for (const int socket : sockets)
        waiting.push_back({socket, POLLRDHUP, 0});
    std::vector<int> closed;
    if (poll(waiting.data(), waiting.size(), static_cast<int>(longest.count())) <= 0)
        return closed;
    if (waiting[0].revents & POLLIN) {
        std::uint64_t count;
        if (read(fd_, &count, sizeof count) < 0) {
            // Taken already.
        }
    }
    for (std::size_t i = 1; i < waiting.size(); ++i)
        if (waiting[i].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
            closed.push_back(waiting[i].fd);
    return closed;
}
