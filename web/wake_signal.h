// A wake-up for one of the web view's threads: raised from any thread without ever waiting.
#pragma once

#include <chrono>

class wake_signal {
public:
    wake_signal();
    wake_signal(const wake_signal &) = delete;
    wake_signal &operator=(const wake_signal &) = delete;
    ~wake_signal();

    void raise();
    // Until raised or longest has passed; takes the wake-ups that came.
    void wait(std::chrono::milliseconds longest);

private:
    int fd_;
};
