// The quiet sun's level and noise, estimated from the recent readings outside events.
//
// The level is the line through the median of the older half and the median of the newer half
// of the window: a robust running median that follows the slow transit curve and the weather
// without lagging behind them. The noise is the median distance of the readings from the level
// they were predicted to have, so it also holds what the line itself gets wrong; it is taken over
// a longer time, since a receiver's noise changes slowly and at long intervals the level's
// window holds few readings.
#pragma once

#include <cstdint>
#include <optional>

#include "bursts/burst_settings.h"
#include "bursts/count_histogram.h"
#include "bursts/fixed_ring.h"

class quiet_level {
public:
    explicit quiet_level(const burst_settings &settings);

    // After a gap: nothing is known any more.
    void restart();

    // A quiet reading, in time order, with its distance from the level predicted for it (none
    // before a level is known), and the centiseconds it stands for.
    void add(std::int64_t centiseconds, int flux, std::optional<double> distance, std::int64_t stands_for);
    // Time inside an event: the window waits, the held readings join it in time.
    void pass(std::int64_t centiseconds);
    // The readings added so far are known to be quiet: they join the window at once.
    void take_in_held();
    // The readings from this time on were inside an event: taken out again.
    void leave_out_since(std::int64_t centiseconds);
    // The other's level from now on, this one's noise: the receiver is the same.
    void take_level(quiet_level &other);
    // Whether the level may slope (a drift scan's transit, a ramp of the air) or is flat (the
    // median of the newer half: a tracking dish with the sun high).
    void follow_slope(bool sloping);

    bool known() const { return known_; }
    // Enough quiet readings to judge by.
    bool ready() const;
    // The level on the line; a falling one flat beyond window_seconds from the readings.
    double level_at(std::int64_t centiseconds) const;
    double noise() const { return noise_; }
    // The line has a slope that stands out of its noise (none: flat).
    bool sloped() const { return slope_ != 0.0; }
    double slope_per_second() const { return slope_ * 100.0; }

private:
    struct entry {
        std::int64_t centiseconds;
        std::int64_t quiet_centiseconds; // the quiet clock when it came
        int flux;
        int distance_bin;                // -1: not judged
        bool left_out;
    };
    static constexpr int NOT_JUDGED = -1;
    struct half {
        explicit half(int top) : fluxes(top) {}
        count_histogram fluxes;
        std::int64_t time_sum = 0;
        void add(const entry &e);
        void remove(const entry &e);
        void clear();
    };

    void join_window(std::int64_t now);
    void join_oldest_held();
    void age_window();
    void age_distances(std::int64_t now);
    void drop_oldest();
    void drop_newest();
    void drop_oldest_distance();
    void drop_newest_distance();
    void update_model();
    int bin_of(double distance) const;

    burst_settings settings_;
    double distance_bin_width_;
    std::int64_t holdback_cs_;
    std::int64_t window_cs_;
    std::int64_t noise_window_cs_;

    fixed_ring<entry> held_;   // judged, not yet in the window
    fixed_ring<entry> window_; // oldest first; [0, split_) the older half
    std::size_t split_ = 0;
    half older_;
    half newer_;
    fixed_ring<entry> judged_; // the window's judged readings of the last noise_window_seconds, oldest first
    count_histogram distances_;
    std::int64_t quiet_clock_ = 0;

    bool sloping_ = true;
    bool known_ = false;
    double level_ = 0.0;            // at level_time_
    double level_time_ = 0.0;       // centiseconds
    double slope_ = 0.0;            // per centisecond
    double noise_ = 0.0;
};
