// A queue of a fixed room, taken when it is made, so that the finder never allocates per reading.
#pragma once

#include <cstddef>
#include <vector>

template <class T> class fixed_ring {
public:
    explicit fixed_ring(std::size_t room) : slots_(room) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == slots_.size(); }
    void clear() { size_ = 0; }

    // index 0: the oldest
    T &operator[](std::size_t index) { return slots_[(first_ + index) % slots_.size()]; }
    const T &operator[](std::size_t index) const { return slots_[(first_ + index) % slots_.size()]; }
    T &front() { return (*this)[0]; }
    const T &front() const { return (*this)[0]; }
    T &back() { return (*this)[size_ - 1]; }
    const T &back() const { return (*this)[size_ - 1]; }

    // Not when full.
    void push_back(const T &value)
    {
        ++size_;
        back() = value;
    }
    void pop_front()
    {
        first_ = (first_ + 1) % slots_.size();
        --size_;
    }
    void pop_back() { --size_; }

private:
    std::vector<T> slots_;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
};
