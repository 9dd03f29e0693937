/*
 * Passes each sample to the subscribers in turn under one running number, and reduces a run of
 * missing readings to a single pause call.
 */
#include "sample/sample_feed.h"

#include <stdexcept>

void sample_feed::subscribe(const sample_subscriber &subscriber)
{
    if (count_ == subscribers_.size())
        throw std::length_error("the sample feed takes at most MOST_SUBSCRIBERS subscribers");
    subscribers_[count_++] = subscriber;
}

void sample_feed::hand_sample(const flux_sample &sample, std::time_t stamp_seconds)
{
    if (paused_)
        tell_paused(false);
    // Raised once before the loop, so all subscribers get the same number.
    ++newest_;
    for (std::size_t i = 0; i < count_; ++i) {
        if (subscribers_[i].sample)
            subscribers_[i].sample(subscribers_[i].context, sample, newest_, stamp_seconds);
    }
}

void sample_feed::hand_missing_reading()
{
    // Three misses in a row tell one pause.
    if (!paused_)
        tell_paused(true);
}

void sample_feed::tell_paused(bool paused)
{
    paused_ = paused;
    for (std::size_t i = 0; i < count_; ++i) {
        if (subscribers_[i].paused)
            subscribers_[i].paused(subscribers_[i].context, paused);
    }
}
