// The tick as tests drive it: a subscriber that records everything the feed hands it, converters
// that count or follow a script, and a fresh feed for the tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/converter_source.h"
#include "sample/sample_feed.h"

// Everything one subscriber is handed, in order; recorded on the tick's thread, read on any.
class recording_subscriber {
public:
    struct handed {
        flux_sample sample;
        std::uint64_t sequence; // 0: no sample, but a pause (paused) or the readings' return
        std::time_t stamp_seconds;
        bool paused;
    };

    sample_subscriber subscriber();
    std::vector<handed> taken() const;
    // In words: "#1 9" for sample number 1 of flux 9, "pause", "resume".
    std::vector<std::string> told() const;

private:
    static void take_sample(void *recorder, const flux_sample &sample, std::uint64_t sequence, std::time_t stamp);
    static void take_pause(void *recorder, bool paused);

    mutable std::mutex mutex_;
    std::vector<handed> taken_;
};

// 0, 1, 2, ... 255, 0, ...: a lost or doubled reading shows as a gap.
class counting_source : public converter_source {
public:
    int read() override { return count_++ & 0xFF; }

private:
    int count_ = 0;
};

// A reading only where the script gives one; NO_READING after its end.
class scripted_source : public converter_source {
public:
    explicit scripted_source(std::vector<int> readings) : readings_(std::move(readings)) {}
    int read() override { return next_ < readings_.size() ? readings_[next_++] : NO_READING; }

private:
    std::vector<int> readings_;
    std::size_t next_ = 0;
};

// A feed of its own for the tick, with these subscribers first and the recorder last.
struct fed_tick {
    explicit fed_tick(std::initializer_list<sample_subscriber> first = {});

    sample_feed feed;
    recording_subscriber recorder;
};
