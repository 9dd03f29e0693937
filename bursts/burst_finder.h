// Finding bursts in the readings, one at a time, the same way live and in a day's logs.
//
// The rule (its numbers in burst_settings.h):
// - A lone reading is never a flux: each reading is judged as the median of itself and its two
//   neighbours, so a single-reading spike of interference leaves no trace (a reading is judged
//   when the next one comes).
// - The quiet sun's level and noise come from the recent quiet readings (quiet_level.h). After a
//   start or a gap they are learnt first, from the first quiet minutes (the readings around a
//   burst that came early), and the readings held back meanwhile are then judged against them,
//   as they would have been with the level known.
// - Where the site is known, nothing is judged while the sun stands below
//   least_sun_elevation_deg: an event running is cut there ("low sun") and the level is learnt
//   again above it, so a sunrise or sunset ramp is never a burst.
// - A burst begins when the flux, summed over time above start_sigma noise units over the level,
//   reaches confirm_sigma_seconds; its begin is dated back to where the flux last rose past
//   onset_sigma, and its baseline is the level there. Its readings are taken out of the quiet
//   window.
// - Its peak is the highest mean over peak_seconds above the level (the first reading at the
//   converter's top, where it gets there). A fall and a rise again by kind_sigma noise units (or
//   kind_share of the height) make another maximum, and it is complex; each maximum is kept with
//   its time and height. A peak at or below the baseline is no burst: it does not begin.
// - It ends where the flux (smoothed) came back below end_sigma to stay for end_hold_seconds.
//   For a fixed dish, where the level has drifted meanwhile (the transit curves away from the line carried on),
//   it ends once the readings since the peak follow a line no steeper than the level before, at
//   the reading that came nearest the old level, and their level is the quiet one from then on.
//   Or it ends at a gap, the record's end or after longest_event_seconds, and says which.
//
// Every reading takes a bounded time, with no allocation once the finder is built, so a subscriber
// of the sample feed may call it on the tick's thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "bursts/burst_event.h"
#include "bursts/burst_settings.h"
#include "bursts/fixed_ring.h"
#include "bursts/quiet_level.h"
#include "bursts/running_mean.h"

class burst_finder {
public:
    // sun: the sun's elevation at the station's site, none where the site is not known.
    explicit burst_finder(burst_listener &listener, const burst_settings &settings = {}, sun_height *sun = nullptr);

    // The readings in time order. A reading at or before the previous one, or one more than
    // gap_seconds after it, starts the record again, as after a gap.
    void take(const reading &r);
    // The record ends: an event still running ends at its last reading.
    void finish();

private:
    // A reading as judged against the level.
    struct judged {
        std::int64_t time;
        int flux;
        std::int64_t stands_for; // since the last judged reading
        double sigmas;           // above the level
        double mean;             // over peak_seconds
        std::int64_t mean_time;
        double mean_above;
    };
    struct peak_so_far {
        double flux;
        std::int64_t time;
        double above;
    };
    struct candidate {
        std::int64_t onset;
        peak_so_far peak;
    };
    // Above the level, in the smoothed flux.
    struct shape {
        bool falling = false;
        double last_maximum = 0.0;
        double lowest_since = 0.0;
        burst_maximum highest_of_rise; // of this rise, above the baseline
    };
    struct nearest {
        double above;
        std::int64_t time;
    };

    // A judged reading while the level is learnt.
    struct held_back {
        std::int64_t time;
        int flux;
    };
    struct quiet_start {
        std::size_t from; // in start_
        double median;
    };

    void end_record(burst_cut cut);
    void judge(std::int64_t centiseconds, int flux);
    void hold_back(std::int64_t centiseconds, int flux);
    void tell_learning(std::int64_t centiseconds);
    std::optional<std::size_t> stretch_from() const;
    std::optional<quiet_start> quiet_stretch();
    double median_of(std::size_t from, std::size_t to);
    double stretch_noise(std::size_t from);
    void learn_and_judge_held(std::size_t from, double median);
    void learn_as_it_came();
    void done_learning();
    void judge_now(std::int64_t centiseconds, int flux);
    void smooth(int flux, std::int64_t stands_for);
    void watch(const judged &j);
    void begin_event(const judged &j);
    void take_peak(const peak_so_far &peak);
    void follow(const judged &j);
    bool new_peak(const judged &j);
    void learn_since_peak(const judged &j);
    bool back_near_level(std::int64_t centiseconds, double above);
    bool level_may_slope() const;
    // That share of the sun's own flux (the level above the cold sky), none where the sky is not known.
    double sun_flux_share(double share, std::int64_t centiseconds) const;
    bool settled() const;
    void follow_shape(double above);
    void end_event(std::int64_t centiseconds, burst_cut cut);
    bool sun_too_low(std::int64_t centiseconds);
    bool stepped(const judged &j);
    void follow_instrument(const judged &j);
    void end_step_at_new_level(std::size_t from, double median);
    void end_instrument(event_reason reason);
    event_reason reason_of(burst_cut cut) const;
    void note_maximum(const judged &j);
    void keep_maximum();

    burst_listener &listener_;
    burst_settings settings_;
    sun_height *sun_;
    std::optional<double> sun_elevation_; // at the newest reading, where the site is known
    bool sun_sinking_ = false;
    quiet_level quiet_;
    quiet_level since_peak_; // learnt from an event's readings since its peak

    // Since the start or the last gap, while the level is learnt: the judged readings, held back.
    bool learning_ = true;
    bool replaying_ = false;
    fixed_ring<held_back> start_;
    std::vector<double> scratch_; // for medians, its room taken when built
    std::optional<std::int64_t> learning_told_;

    // The record since its start or its last gap: the newest three readings.
    std::array<reading, 3> newest_{};
    int in_record_ = 0;
    std::optional<std::int64_t> judged_time_;
    double smoothed_ = 0.0;
    // Readings come at one interval: the smoothing's share for it is worked out once.
    std::int64_t smoothing_step_ = -1;
    double smoothing_share_ = 0.0;
    running_mean mean_;

    std::optional<candidate> candidate_;
    double sum_above_ = 0.0; // sigma seconds

    std::optional<burst_event> event_;
    // A stretch the instrument made, and when the flux last stood near the level.
    std::optional<burst_event> instrument_;
    std::optional<std::int64_t> at_level_;
    peak_so_far peak_{};
    shape shape_;
    // Where the smoothed flux came nearest the level since the peak: the end, when the level has
    // drifted meanwhile.
    nearest nearest_since_peak_{};
    std::optional<std::int64_t> quiet_since_;
    int quiet_readings_ = 0;
};

// A whole record (a day's readings, say) at once: the events the live finder would have told
// ended, the last one cut at the record's end.
std::vector<burst_event> find_bursts(const std::vector<reading> &readings, const burst_settings &settings = {},
                                     sun_height *sun = nullptr);
// The same for a record handed over by feed, which gives each reading to the finder's take in
// time order: a record kept in another form is not copied first.
std::vector<burst_event> find_bursts_fed_by(const std::function<void(burst_finder &)> &feed,
                                            const burst_settings &settings = {}, sun_height *sun = nullptr);
