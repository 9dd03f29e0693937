// The newest of the values one thread publishes, for one other thread: a triple buffer.
#pragma once

#include <atomic>

// Neither side ever waits, and the reader gets a whole value, the latest one published.
template <class T>
class latest_value {
public:
    void publish(const T &value)
    {
        buffers_[back_] = value;
        back_ = middle_.exchange(back_ | FRESH, std::memory_order_acq_rel) & INDEX;
    }

    // False when nothing was published since the last take.
    bool take(T &out)
    {
        if ((middle_.load(std::memory_order_relaxed) & FRESH) == 0)
            return false;
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & INDEX;
        out = buffers_[front_];
        return true;
    }

private:
    static constexpr unsigned INDEX = 3;
    static constexpr unsigned FRESH = 4;
    T buffers_[3]{};
    std::atomic<unsigned> middle_{1};
    unsigned back_ = 0;  // the writer's
    unsigned front_ = 2; // the reader's
};
