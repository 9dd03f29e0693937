/*
 * Sits between the sample feed and the listeners: take_sample turns each sample into a reading for
 * the finder, which is given this object as its own listener, and told and level_learning pass the
 * news on in the order the listeners joined.
 */
#include "bursts/live_bursts.h"

#include <stdexcept>

live_bursts::live_bursts(const burst_settings &settings, sun_height *sun) : finder_(*this, settings, sun) {}

void live_bursts::listen(burst_listener &listener)
{
    if (count_ == listeners_.size())
        throw std::length_error("more listeners of the live bursts than the finder has room for");
    listeners_[count_++] = &listener;
}

sample_subscriber live_bursts::subscriber()
{
    // The feed gets this object's bare address as its context, so the object must outlive the
    // sampling.
    return {this, take_sample, nullptr};
}

void live_bursts::told(burst_phase phase, const burst_event &event)
{
    for (std::size_t i = 0; i < count_; ++i)
        listeners_[i]->told(phase, event);
}

void live_bursts::level_learning(std::optional<std::int64_t> until)
{
    for (std::size_t i = 0; i < count_; ++i)
        listeners_[i]->level_learning(until);
}

void live_bursts::take_sample(void *context, const flux_sample &sample, std::uint64_t, std::time_t stamp_seconds)
{
    static_cast<live_bursts *>(context)->finder_.take(reading_of(sample, stamp_seconds));
}
