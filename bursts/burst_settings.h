// The finder's rule in numbers. Times are seconds, whatever the sampling interval; levels are in
// the converter's units (ADU) or in units of the quiet sun's noise (sigma): the noise of the judged
// readings (each the median of three), about two thirds of a single reading's. The defaults are
// tuned on simulated days (bench/bursts_bench) at intervals from 0.1 s to 64 s.
#pragma once

#include <cstdint>
#include <optional>

struct burst_settings {
    // The converter's top reading: 255 for 8 bits, 1023 and 4095 for the boards of 10 and 12.
    int full_scale = 255;

    // The quiet level: a line through the medians of the older and the newer half of the last
    // window_seconds of quiet readings (time inside events does not count), so that it follows
    // the transit's slope without lagging behind it.
    double window_seconds = 600.0;
    // A reading joins that window only this late, so that the first seconds of a burst, found
    // a little after they began, never raise the level the burst is measured against.
    double holdback_seconds = 120.0;
    // The noise is measured over the quiet readings of this long.
    double noise_window_seconds = 3600.0;
    // Quiet readings before the first judgement, after a start or a gap.
    double warm_up_seconds = 150.0;
    // After a start or a gap nothing is judged until the level is known: from the first
    // warm_up_seconds (at least fifteen readings) that are quiet - the median of their newer half
    // at most start_rise_sigma noise units above that of the older, and at most start_fall_sigma
    // below it (a falling stretch may be a burst's tail), none start_peak_sigma above their median.
    // The readings since the start are then judged against it, so that a burst in the first minutes
    // is found whole. Where nothing is quiet for start_learning_seconds (a ramp), or the record stops
    // first, the level is learnt from the held readings as they came.
    double start_rise_sigma = 3.0;
    double start_fall_sigma = 1.5;
    double start_peak_sigma = 5.0;
    double start_learning_seconds = 1200.0;
    // A floor for the noise (half a converter step), for a receiver quieter than its converter.
    double least_noise = 0.5;

    // A burst begins when the flux summed above start_sigma over time reaches confirm_sigma_seconds.
    // It counts from onset_sigma: its begin is where the flux last rose past that.
    double start_sigma = 3.0;
    double confirm_sigma_seconds = 20.0;
    double onset_sigma = 1.0;

    // It ends when the flux, smoothed as for the shape, has stayed below end_sigma for
    // end_hold_seconds. Or, since a level carried on through a long event drifts from the real one
    // (the transit curves), when the flux no longer falls faster than the level did before, by
    // end_sigma over a window: a second estimate of the level, learnt since the peak, shows it.
    double end_sigma = 2.0;
    double end_hold_seconds = 30.0;

    // The peak is the highest mean over this long (a single reading at longer intervals), so that
    // the noise does not raise it.
    double peak_seconds = 1.0;

    // A new maximum counts (the burst is complex) when the flux fell from the last by this much
    // and rose again by as much: kind_sigma noise units, or kind_share of the last one's height
    // if more, in the flux smoothed over kind_smoothing_seconds.
    double kind_sigma = 4.0;
    double kind_share = 0.2;
    double kind_smoothing_seconds = 5.0;

    // Two readings further apart are a gap: the record stops there and the quiet level is learnt
    // again. More than twice the longest interval, 64 s.
    double gap_seconds = 150.0;
    // No reading counts for more than this in the summed flux, so that at long intervals a burst
    // still needs more than one judged reading (two readings above, a spike filtered) to begin.
    double most_seconds_per_reading = 5.0;
    // An event as long as this is ended and the level learnt again: the flux stays up for some
    // other reason (a change of gain, the dish moved).
    double longest_event_seconds = 7200.0;

    // Readings closer together than this shorten the window; it sizes the finder's store.
    double shortest_interval_seconds = 0.1;

    // Where the site is known, the sun's elevation: below this height nothing is judged (its flux
    // climbs or falls with the air it is seen through, and scintillates), an event running is cut
    // there, and the level is learnt again once the sun stands higher.
    double least_sun_elevation_deg = 8.0;
    // A dish that follows the sun: its quiet level changes only slowly, so an event ends only where
    // the flux is back at the level before it, however long the decay, and the level is flat (the
    // median of the newer quiet readings). Above least_sun_elevation_deg the air's ramp as the sun
    // climbs or sinks is a few sfu a minute, slower than a burst and near the noise over the level's
    // window, while a line through ten minutes of the low sun follows its swells and scintillation,
    // and a small burst with them. A fixed dish's transit
    // curves away from that level, so there the end may also be where the decay has become the
    // level's own slope.
    bool tracking = false;

    // For a tracking dish, the flux falling this far below the level within step_seconds of
    // standing at it is the instrument's (a calibration source switched in, a gain change, the dish moved): the sun does
    // not dim so. Far means step_sigma noise units, or step_share of the sun's own flux if more.
    // Until the flux is back at the level, or a new level is learnt after a gap, nothing is judged
    // or learnt; the stretch is an instrument event, a calibration where the level came back to
    // within half the step, a level step where not.
    double step_sigma = 20.0;
    double step_share = 0.2;
    double step_seconds = 10.0;

    // Where the station is calibrated, its cold sky's reading: the level above it is the sun's own
    // flux. The quiet sun and a receiver's gain drift by a few percent of it over minutes, so a burst
    // must stand least_height_share of it above its baseline, and an event ends once back within
    // end_share of it (or end_sigma noise units, if more) of its level. Unknown: the noise alone.
    std::optional<double> sky_level;
    double least_height_share = 0.05;
    double end_share = 0.01;
};

// The sun's elevation at an instant (epoch centiseconds), for a finder that knows the site.
class sun_height {
public:
    virtual double elevation_deg(std::int64_t centiseconds) = 0;

protected:
    ~sun_height() = default;
};
