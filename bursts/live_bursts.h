// The station's one live burst finder, a subscriber of the sample feed. It judges each reading on
// the tick's thread (a bounded time and no allocation: the bursts benchmark measures it) and tells
// a fixed list of listeners (the alerts, the web view), each of which hands the event on to a
// thread of its own without waiting.
#pragma once

#include <array>
#include <cstddef>

#include "bursts/burst_finder.h"
#include "sample/sample_feed.h"

constexpr std::size_t MOST_BURST_LISTENERS = 4;

class live_bursts final : burst_listener {
public:
    // sun: the sun's elevation at the station's site (kept by the caller for the finder's life),
    // none where the site is not known.
    explicit live_bursts(const burst_settings &settings = {}, sun_height *sun = nullptr);
    live_bursts(const live_bursts &) = delete;
    live_bursts &operator=(const live_bursts &) = delete;

    // Before sampling starts, in the order they are to be told. More than MOST_BURST_LISTENERS is
    // a mistake of the program's: it throws std::length_error.
    void listen(burst_listener &listener);
    sample_subscriber subscriber();

private:
    void told(burst_phase phase, const burst_event &event) override;
    void level_learning(std::optional<std::int64_t> until) override;
    static void take_sample(void *context, const flux_sample &sample, std::uint64_t, std::time_t stamp_seconds);

    burst_finder finder_;
    std::array<burst_listener *, MOST_BURST_LISTENERS> listeners_{};
    std::size_t count_ = 0;
};
