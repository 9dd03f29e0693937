// What the sun did: a burst as the finder reports it, and the readings it is found in.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>

#include "sample/flux_sample.h"

// A reading with its time as epoch centiseconds, so that a change of the local clock (summer
// time) neither repeats nor skips an hour, and a day's log and the live tick give the same times.
struct reading {
    std::int64_t centiseconds;
    std::int32_t flux;
};

// The tick's sample: its wall-clock second (the feed's stamp_seconds) and its own hundredths, and
// the board's own value where it has more than 8 bits (as the logs give it to the tools).
inline reading reading_of(const flux_sample &sample, std::time_t stamp_seconds)
{
    return {static_cast<std::int64_t>(stamp_seconds) * 100 + sample.time.hundredths,
            sample.full_scale > 0 ? sample.full : sample.flux};
}

enum class burst_kind { simple, complex };

// Why an event ended where it did: back near its level, or at the record's end before that.
enum class burst_cut { none, end_of_record, gap, too_long, low_sun };

// What an event is: the sun's, or the instrument's (a level step, the sun's own day).
enum class event_class { burst, instrument };

// For an instrument event, what it was; for a burst cut before its end, why.
enum class event_reason { none, calibration, level_step, sunset, low_sun, gap, end_of_record, too_long };

// One maximum of an event: its time and its height above the event's baseline.
struct burst_maximum {
    std::int64_t time = 0;
    double above = 0.0;
};
// An event keeps its first maxima, so that the finder allocates nothing once built.
constexpr int MOST_MAXIMA = 8;

struct burst_event {
    std::int64_t begin = 0;     // epoch centiseconds of readings
    std::int64_t peak_time = 0;
    std::int64_t end = 0;       // while the event runs: its newest reading
    double baseline = 0.0;      // the quiet level before it
    double peak = 0.0;          // its highest flux (over a second, a lone spike left out)
    double above = 0.0;         // peak - baseline
    const char *units = "adu";  // the converter's units until the station is calibrated
    burst_kind kind = burst_kind::simple;
    bool lower_limit = false;   // the peak reached the converter's top: the true one was higher
    double clipped_seconds = 0.0; // how long the flux stayed at the converter's top
    burst_cut cut = burst_cut::none;
    event_class what = event_class::burst;
    event_reason reason = event_reason::none;
    std::array<burst_maximum, MOST_MAXIMA> maxima{};
    int maxima_count = 0;       // a complex event's several, a simple one's one
};

// "simple", "complex"
const char *kind_name(burst_kind kind);
// "", "end of record", "gap", "too long", "low sun"
const char *cut_name(burst_cut cut);
// "burst", "instrument"
const char *class_name(event_class what);
// "", "calibration", "level step", "sunset", "low sun", "gap", "end of record", "too long"
const char *reason_name(event_reason reason);

enum class burst_phase { begin, peak, end };
// "begin", "peak", "end"
const char *phase_name(burst_phase phase);

class burst_listener {
public:
    // begin: the event found, its begin dated back; peak: a new maximum; end: the event whole.
    virtual void told(burst_phase phase, const burst_event &event) = 0;
    // The quiet level is being learnt after a start or a gap: it is known at the earliest at
    // until (epoch centiseconds of readings); none once it is known or the record stopped.
    virtual void level_learning(std::optional<std::int64_t> /*until*/) {}

protected:
    ~burst_listener() = default;
};
