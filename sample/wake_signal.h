// A wake-up for one sleeping thread: an eventfd, a counter in the kernel raised with one write(2),
// so that any thread, and a signal handler, can raise it without ever waiting or allocating.
// Raises that come while the thread is awake are kept, as one, for its next wait.
#pragma once

#include <poll.h>

#include <chrono>

class wake_signal {
public:
    wake_signal();
    wake_signal(const wake_signal &) = delete;
    wake_signal &operator=(const wake_signal &) = delete;
    ~wake_signal();

    // False when the kernel gave no eventfd (errno told why): raising does nothing then, and a
    // wait lasts its whole time.
    bool ready() const { return fd_ >= 0; }

    // Safe from a signal handler: errno is left as it was.
    void raise() const;
    // Until raised or longest has passed; takes the raises that came.
    void wait(std::chrono::milliseconds longest) const;

    // For a thread that waits for other descriptors too: its entry among them for poll(2), and
    // after the poll the raises it showed taken.
    pollfd poll_entry() const { return {fd_, POLLIN, 0}; }
    void take(const pollfd &polled) const;

private:
    const int fd_;
};

// One for the rest of the process, for raises that may come at any time, at its end too: never
// destroyed, so that a late raise never reaches a file that took its number. Null when the kernel
// gave no eventfd.
wake_signal *lasting_wake_signal();
