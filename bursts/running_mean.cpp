/*
 * Keeps a sum beside a ring of timed readings, so that a mean costs one division; a reading that
 * leaves the ring leaves the sum too.
 */
#include "bursts/running_mean.h"

#include <cmath>

running_mean::running_mean(double span_seconds, double shortest_interval_seconds)
    : span_cs_(std::llround(span_seconds * 100.0)),
      readings_(static_cast<std::size_t>(std::ceil(span_seconds / shortest_interval_seconds)) + 1)
{
}

void running_mean::clear()
{
    readings_.clear();
    sum_ = 0;
}

void running_mean::add(std::int64_t centiseconds, int flux)
{
    // A reading exactly one span old goes. A full ring also gives up its oldest, since push_back
    // needs a free slot.
    while (!readings_.empty() && (readings_.full() || readings_.front().centiseconds <= centiseconds - span_cs_)) {
        sum_ -= readings_.front().flux;
        readings_.pop_front();
    }
    readings_.push_back({centiseconds, flux});
    sum_ += flux;
}

double running_mean::mean() const
{
    return static_cast<double>(sum_) / static_cast<double>(readings_.size());
}

std::int64_t running_mean::middle_time() const
{
    // Of an even number, the later middle one: index 2 of 4.
    return readings_[readings_.size() / 2].centiseconds;
}
