/*
 * Quantiles come from a cursor left at the last answer's bin; add and remove keep below_cursor_
 * true to that bin, so no sum starts from zero.
 */
#include "bursts/count_histogram.h"

#include <algorithm>

count_histogram::count_histogram(int top) : counts_(static_cast<std::size_t>(top) + 1, 0) {}

void count_histogram::add(int value)
{
    ++counts_[static_cast<std::size_t>(value)];
    ++total_;
    if (value < cursor_)
        ++below_cursor_;
}

void count_histogram::remove(int value)
{
    --counts_[static_cast<std::size_t>(value)];
    --total_;
    if (value < cursor_)
        --below_cursor_;
}

void count_histogram::clear()
{
    std::fill(counts_.begin(), counts_.end(), 0);
    total_ = 0;
    cursor_ = 0;
    below_cursor_ = 0;
}

double count_histogram::quantile(double share)
{
    const double rank = std::min(share * total_, total_ - 0.5);
    while (cursor_ > 0 && below_cursor_ > rank)
        below_cursor_ -= counts_[static_cast<std::size_t>(--cursor_)];
    // Stops at a filled bin, since rank stays half a count under the total even for share 1. Of 3,
    // 3 and 5 the median has rank 1.5: 3 + 1.5 / 2 = 3.75.
    while (below_cursor_ + counts_[static_cast<std::size_t>(cursor_)] <= rank)
        below_cursor_ += counts_[static_cast<std::size_t>(cursor_++)];
    return cursor_ + (rank - below_cursor_) / counts_[static_cast<std::size_t>(cursor_)];
}
