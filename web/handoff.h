// Ways for the station's threads to hand things to the web view without ever waiting for it: the
// tick's samples through a ring, the main loop's facts through a triple buffer, and a wake-up for
// the web view's thread that takes them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

// One producer, one consumer, fixed room: push never waits or allocates, and fails when full.
template <class T, std::size_t N>
class one_way_ring {
public:
    bool push(const T &value)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == N)
            return false;
        slots_[head % N] = value;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Hands every waiting value to take, oldest first.
    template <class Take>
    void drain(Take take)
    {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        for (; tail != head; ++tail)
            take(slots_[tail % N]);
        tail_.store(tail, std::memory_order_release);
    }

private:
    std::array<T, N> slots_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

// The newest of the values one thread publishes, for one other thread: neither ever waits, and the
// reader gets a whole value, the latest one published.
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

// A wake-up for one of the web view's threads: raised from any thread without ever waiting.
class wake_signal {
public:
    wake_signal();
    wake_signal(const wake_signal &) = delete;
    wake_signal &operator=(const wake_signal &) = delete;
    ~wake_signal();

    void raise();
    // Until raised or longest has passed; takes the wake-ups that came.
    void wait(std::chrono::milliseconds longest);
    // The same, and until one of the sockets is closed by its peer: those closed meanwhile.
    std::vector<int> wait_watching(std::chrono::milliseconds longest, const std::vector<int> &sockets);

private:
    int fd_;
};
