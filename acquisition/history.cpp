/*
 * Keeps a fixed window of samples that moves down one slot with each sample taken, so a slot's
 * index tells its age. The feed calls the static functions with the history as an untyped pointer,
 * and one mutex covers the slots, the newest number and the pause flag.
 */
#include "acquisition/history.h"

#include <algorithm>
#include <cstring>

sample_subscriber sample_history::subscriber()
{
    return {this, take, follow_pause};
}

void sample_history::take(void *history, const flux_sample &sample, std::uint64_t sequence, std::time_t)
{
    auto &h = *static_cast<sample_history *>(history);
    const std::lock_guard<std::mutex> hold(h.mutex_);
    // The ranges overlap, which std::copy allows because the destination starts before the source:
    // slot 1 lands in slot 0 and the oldest sample drops out.
    std::copy(h.slots_ + 1, h.slots_ + HISTORY_SLOTS, h.slots_);
    h.slots_[NEWEST_SLOT] = sample;
    h.newest_ = sequence;
}

void sample_history::follow_pause(void *history, bool paused)
{
    auto &h = *static_cast<sample_history *>(history);
    const std::lock_guard<std::mutex> hold(h.mutex_);
    h.missing_ = paused;
}

flux_sample sample_history::newest() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return slots_[NEWEST_SLOT];
}

std::uint64_t sample_history::newest_sequence() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return newest_;
}

std::uint64_t sample_history::copy(flux_history &out) const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    std::memcpy(out, slots_, sizeof slots_);
    return newest_;
}

bool sample_history::reading_missing() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return missing_;
}
