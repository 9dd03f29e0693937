// A fixed ring from one producer thread to one consumer thread: the tick hands the web view, the
// publisher and the alerts what it took through one each, and never waits for them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// Push never waits or allocates, and fails when the ring is full (the newest is dropped: a user
// that must know counts the failures, or numbers what it pushes). Only the producer pushes, and
// only the consumer looks at, drops and drains.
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

    // The oldest value waiting, null when none: it stays in the ring, untouched, until dropped.
    const T *oldest() const
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        return tail == head_.load(std::memory_order_acquire) ? nullptr : &slots_[tail % N];
    }
    // After oldest() gave a value: its slot is the producer's again.
    void drop_oldest() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Hands every value waiting now to take, oldest first; what comes meanwhile waits for the next.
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
    std::atomic<std::size_t> head_{0}; // the producer's
    std::atomic<std::size_t> tail_{0}; // the consumer's
};
