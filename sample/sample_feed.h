// The one way out of the sampling tick: every sample, numbered, to a fixed list of subscribers,
// and word when readings stop and when they come again.
//
// Subscribers are set before sampling starts and told in the order they subscribed, on the tick's
// thread: each is called while the tick runs, so a subscriber never waits (on a disk, a screen, a
// client or a lock held for longer than a copy) and never allocates. It hands the sample on (a
// queue, a ring, a wake-up) and returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "sample/flux_sample.h"

struct sample_subscriber {
    void *context;
    // Every sample with its number, 1 for the first the feed was handed, and the wall-clock second
    // it was stamped in. Null when not wanted.
    void (*sample)(void *context, const flux_sample &sample, std::uint64_t sequence, std::time_t stamp_seconds);
    // true: a tick found no reading; false: a reading came again, told before that sample. Only
    // changes are told, so the calls alternate, a pause first. Null when not wanted.
    void (*paused)(void *context, bool paused);
};

constexpr std::size_t MOST_SUBSCRIBERS = 8;

class sample_feed {
public:
    // Before sampling starts. More than MOST_SUBSCRIBERS is a mistake of the program's: it throws
    // std::length_error.
    void subscribe(const sample_subscriber &subscriber);

    // The tick's side. A sample takes the next number; a tick without a reading takes none.
    void hand_sample(const flux_sample &sample, std::time_t stamp_seconds);
    void hand_missing_reading();

private:
    void tell_paused(bool paused);

    std::array<sample_subscriber, MOST_SUBSCRIBERS> subscribers_{};
    std::size_t count_ = 0;
    // The tick's alone.
    std::uint64_t newest_ = 0;
    bool paused_ = false;
};
