#include "bursts/burst_finder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::int64_t centiseconds(double seconds)
{
    return static_cast<std::int64_t>(std::llround(seconds * 100.0));
}

double seconds(std::int64_t centiseconds)
{
    return static_cast<double>(centiseconds) / 100.0;
}

// A quiet stretch to learn the level from holds at least this many readings, as the level's own
// judgement needs (quiet_level.cpp).
constexpr std::size_t FEWEST_QUIET = 15;
// The median absolute deviation of normal noise, in standard deviations, and the square root of
// two: the difference of two readings has that much more noise than one.
constexpr double MAD_PER_SIGMA = 0.6745;
constexpr double SQRT_TWO = 1.4142;
// Judged readings this far apart share no reading of their medians of three: their difference is
// the noise alone, whatever the level does.
constexpr std::size_t UNSHARED = 3;

std::size_t room_for(double seconds, double shortest_interval)
{
    return static_cast<std::size_t>(std::ceil(seconds / shortest_interval)) + 2;
}

int median_of_three(int a, int b, int c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

class event_list : public burst_listener {
public:
    void told(burst_phase phase, const burst_event &event) override
    {
        if (phase == burst_phase::end)
            events.push_back(event);
    }

    std::vector<burst_event> events;
};

} // namespace

burst_finder::burst_finder(burst_listener &listener, const burst_settings &settings, sun_height *sun)
    : listener_(listener), settings_(settings), sun_(sun), quiet_(settings), since_peak_(settings),
      start_(room_for(settings.start_learning_seconds, settings.shortest_interval_seconds)),
      mean_(settings.peak_seconds, settings.shortest_interval_seconds)
{
    scratch_.reserve(room_for(settings.start_learning_seconds, settings.shortest_interval_seconds));
}

void burst_finder::take(const reading &r)
{
    if (sun_too_low(r.centiseconds)) {
        if (in_record_ > 0)
            end_record(burst_cut::low_sun);
        return;
    }
    if (in_record_ > 0) {
        const std::int64_t step = r.centiseconds - newest_[2].centiseconds;
        if (step <= 0 || step > centiseconds(settings_.gap_seconds))
            end_record(burst_cut::gap);
    }
    newest_ = {newest_[1], newest_[2], {r.centiseconds, std::clamp(r.flux, 0, settings_.full_scale)}};
    if (++in_record_ >= 3) {
        in_record_ = 3;
        judge(newest_[1].centiseconds, median_of_three(newest_[0].flux, newest_[1].flux, newest_[2].flux));
    }
}

bool burst_finder::sun_too_low(std::int64_t centiseconds_now)
{
    if (sun_ == nullptr)
        return false;
    const double elevation = sun_->elevation_deg(centiseconds_now);
    sun_sinking_ = sun_elevation_ && elevation < *sun_elevation_;
    sun_elevation_ = elevation;
    return elevation < settings_.least_sun_elevation_deg;
}

// A tracking dish sees the same sun all day, a fixed one its transit.
bool burst_finder::level_may_slope() const
{
    return !settings_.tracking;
}

double burst_finder::sun_flux_share(double share, std::int64_t centiseconds_now) const
{
    return settings_.sky_level ? share * std::max(0.0, quiet_.level_at(centiseconds_now) - *settings_.sky_level) : 0.0;
}

void burst_finder::finish()
{
    end_record(burst_cut::end_of_record);
}

void burst_finder::end_record(burst_cut cut)
{
    // The readings held back are judged as they would have been without a quiet stretch.
    if (learning_)
        learn_as_it_came();
    learning_ = true;
    if (event_)
        end_event(newest_[2].centiseconds, cut);
    // Across a gap the level learnt after it tells what the step was; at the record's end the
    // level never came back.
    if (instrument_ && cut != burst_cut::gap)
        end_instrument(event_reason::level_step);
    at_level_.reset();
    in_record_ = 0;
    judged_time_.reset();
    mean_.clear();
    candidate_.reset();
    sum_above_ = 0.0;
    quiet_.restart();
}

void burst_finder::judge(std::int64_t centiseconds_now, int flux)
{
    if (learning_)
        hold_back(centiseconds_now, flux);
    else
        judge_now(centiseconds_now, flux);
}

void burst_finder::hold_back(std::int64_t centiseconds_now, int flux)
{
    if (start_.full())
        start_.pop_front();
    start_.push_back({centiseconds_now, flux});
    if (const std::optional<quiet_start> quiet = quiet_stretch()) {
        learn_and_judge_held(quiet->from, quiet->median);
        return;
    }
    if (centiseconds_now - start_.front().time >= centiseconds(settings_.start_learning_seconds)) {
        // Nothing steady since a step: the level stands elsewhere.
        if (instrument_)
            end_instrument(event_reason::level_step);
        learn_as_it_came();
    }
    else
        tell_learning(centiseconds_now);
}

// Nothing was quiet (a ramp of the level, say): the level is learnt from the held readings as if
// they had just come, an event taken out of it once found.
void burst_finder::learn_as_it_came()
{
    quiet_.restart();
    learning_ = false;
    for (std::size_t i = 0; i < start_.size(); ++i)
        judge_now(start_[i].time, start_[i].flux);
    done_learning();
}

void burst_finder::done_learning()
{
    start_.clear();
    if (learning_told_) {
        learning_told_.reset();
        listener_.level_learning(std::nullopt);
    }
}

// The earliest the level can be known: once the newest reading has had warm_up_seconds of quiet
// after it. Told again when that time has come and gone.
void burst_finder::tell_learning(std::int64_t centiseconds_now)
{
    if (learning_told_ && centiseconds_now < *learning_told_)
        return;
    learning_told_ = std::min(centiseconds_now + centiseconds(settings_.warm_up_seconds),
                              start_.front().time + centiseconds(settings_.start_learning_seconds));
    listener_.level_learning(learning_told_);
}

// The last warm_up_seconds of the held readings, and at least FEWEST_QUIET of them: where they begin.
std::optional<std::size_t> burst_finder::stretch_from() const
{
    const std::size_t size = start_.size();
    const std::int64_t latest_begin = start_.back().time - centiseconds(settings_.warm_up_seconds);
    if (size < FEWEST_QUIET || start_.front().time > latest_begin)
        return std::nullopt;
    std::size_t from = size - FEWEST_QUIET;
    while (start_[from].time > latest_begin)
        --from;
    return from;
}

// A stretch is quiet when its level neither climbs nor falls out of its noise and nothing in it
// stands up out of it: a burst's rise, its decay or its peak each show.
std::optional<burst_finder::quiet_start> burst_finder::quiet_stretch()
{
    const std::optional<std::size_t> from = stretch_from();
    if (!from)
        return std::nullopt;
    const std::size_t size = start_.size();
    const double noise = stretch_noise(*from);
    const std::size_t middle = (*from + size) / 2;
    const double rise = median_of(middle, size) - median_of(*from, middle);
    if (rise > settings_.start_rise_sigma * noise || -rise > settings_.start_fall_sigma * noise)
        return std::nullopt;
    const double median = median_of(*from, size);
    for (std::size_t i = *from; i < size; ++i)
        if (start_[i].flux - median > settings_.start_peak_sigma * noise)
            return std::nullopt;
    return quiet_start{*from, median};
}

double burst_finder::median_of(std::size_t from, std::size_t to)
{
    scratch_.clear();
    for (std::size_t i = from; i < to; ++i)
        scratch_.push_back(start_[i].flux);
    const auto middle = scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 2);
    std::nth_element(scratch_.begin(), middle, scratch_.end());
    return *middle;
}

// From the differences of readings apart enough to share nothing: a slow rise or fall adds little.
double burst_finder::stretch_noise(std::size_t from)
{
    scratch_.clear();
    for (std::size_t i = from + UNSHARED; i < start_.size(); ++i)
        scratch_.push_back(std::abs(start_[i].flux - start_[i - UNSHARED].flux));
    const auto middle = scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 2);
    std::nth_element(scratch_.begin(), middle, scratch_.end());
    return std::max(settings_.least_noise, *middle / MAD_PER_SIGMA / SQRT_TWO);
}

// The level from the quiet stretch, then every reading held back judged against it in its order.
void burst_finder::learn_and_judge_held(std::size_t from, double median)
{
    if (instrument_)
        end_step_at_new_level(from, median);
    quiet_.restart();
    for (std::size_t i = from; i < start_.size(); ++i) {
        const std::int64_t stands_for = i > from ? start_[i].time - start_[i - 1].time : 0;
        quiet_.add(start_[i].time, start_[i].flux, std::abs(start_[i].flux - median), stands_for);
    }
    quiet_.take_in_held();
    learning_ = false;
    replaying_ = true;
    for (std::size_t i = 0; i < start_.size(); ++i)
        judge_now(start_[i].time, start_[i].flux);
    replaying_ = false;
    done_learning();
}

void burst_finder::judge_now(std::int64_t centiseconds_now, int flux)
{
    const std::int64_t stands_for = judged_time_ ? centiseconds_now - *judged_time_ : 0;
    if (judged_time_)
        smooth(flux, stands_for);
    else
        smoothed_ = flux;
    judged_time_ = centiseconds_now;
    mean_.add(centiseconds_now, flux);
    quiet_.follow_slope(level_may_slope());
    if (!quiet_.known()) {
        quiet_.add(centiseconds_now, flux, std::nullopt, stands_for);
        return;
    }
    const judged j{centiseconds_now,
                   flux,
                   stands_for,
                   (flux - quiet_.level_at(centiseconds_now)) / quiet_.noise(),
                   mean_.mean(),
                   mean_.middle_time(),
                   mean_.mean() - quiet_.level_at(mean_.middle_time())};
    if (instrument_ || (!event_ && stepped(j))) {
        follow_instrument(j);
        if (!replaying_)
            quiet_.pass(centiseconds_now);
        return;
    }
    if (event_)
        follow(j);
    else
        watch(j);
    if (replaying_) {
        // The level is that of the quiet stretch, already in it.
        if (event_)
            learn_since_peak(j);
    } else if (event_) {
        learn_since_peak(j);
        quiet_.pass(centiseconds_now);
    } else {
        quiet_.add(centiseconds_now, flux, std::abs(flux - quiet_.level_at(centiseconds_now)), stands_for);
    }
}

// The flux for the shape alone: a lone noisy reading must not make a new maximum.
void burst_finder::smooth(int flux, std::int64_t stands_for)
{
    if (stands_for != smoothing_step_) {
        smoothing_step_ = stands_for;
        smoothing_share_ = 1.0 - std::exp(-seconds(stands_for) / settings_.kind_smoothing_seconds);
    }
    smoothed_ += (flux - smoothed_) * smoothing_share_;
}

void burst_finder::watch(const judged &j)
{
    // A slow rise dips below the onset in the noise: only the smoothed flux falling back ends it.
    const double smoothed_sigmas = (smoothed_ - quiet_.level_at(j.time)) / quiet_.noise();
    if (j.sigmas < settings_.onset_sigma && (!candidate_ || smoothed_sigmas < settings_.onset_sigma)) {
        candidate_.reset();
        sum_above_ = 0.0;
        return;
    }
    const peak_so_far here{j.mean, j.mean_time, j.mean_above};
    if (!candidate_)
        candidate_ = candidate{j.time, here};
    else if (here.above > candidate_->peak.above)
        candidate_->peak = here;
    const double counted = std::min(seconds(j.stands_for), settings_.most_seconds_per_reading);
    sum_above_ = std::max(0.0, sum_above_ + (j.sigmas - settings_.start_sigma) * counted);
    if (quiet_.ready() && sum_above_ >= settings_.confirm_sigma_seconds)
        begin_event(j);
}

void burst_finder::begin_event(const judged &j)
{
    // On a level line that falls away the flux can stand above the line and still below the level
    // it rose from: no burst.
    if (candidate_->peak.flux <= quiet_.level_at(candidate_->onset)) {
        candidate_.reset();
        sum_above_ = 0.0;
        return;
    }
    // Not yet above the quiet sun's own drift: it may still grow into a burst.
    if (candidate_->peak.above < sun_flux_share(settings_.least_height_share, candidate_->onset))
        return;
    if (!replaying_)
        quiet_.leave_out_since(candidate_->onset);
    burst_event event;
    event.begin = candidate_->onset;
    event.end = j.time;
    event.baseline = quiet_.level_at(candidate_->onset);
    event_ = event;
    take_peak(candidate_->peak);
    new_peak(j);
    shape_ = shape{};
    shape_.last_maximum = smoothed_ - quiet_.level_at(j.time);
    shape_.highest_of_rise = {peak_.time, peak_.flux - event.baseline};
    quiet_since_.reset();
    listener_.told(burst_phase::begin, *event_);
}

void burst_finder::take_peak(const peak_so_far &peak)
{
    peak_ = peak;
    event_->peak = peak.flux;
    event_->peak_time = peak.time;
    event_->above = peak.flux - event_->baseline;
    since_peak_.restart();
    nearest_since_peak_ = {std::numeric_limits<double>::infinity(), peak.time};
}

// The highest above the level, not the highest reading: on the transit's rising flank the quiet
// sun itself climbs. At the converter's top the first reading there is the peak: where the flux
// stays there, nothing tells a later one higher.
bool burst_finder::new_peak(const judged &j)
{
    if (event_->lower_limit)
        return false;
    if (j.flux >= settings_.full_scale) {
        event_->lower_limit = true;
        take_peak({static_cast<double>(settings_.full_scale), j.time, settings_.full_scale - quiet_.level_at(j.time)});
        return true;
    }
    if (j.mean_above <= peak_.above)
        return false;
    take_peak({j.mean, j.mean_time, j.mean_above});
    return true;
}

void burst_finder::follow(const judged &j)
{
    event_->end = j.time;
    if (j.flux >= settings_.full_scale)
        event_->clipped_seconds += seconds(j.stands_for);
    if (new_peak(j))
        listener_.told(burst_phase::peak, *event_);
    note_maximum(j);
    const double smoothed_above = smoothed_ - quiet_.level_at(j.time);
    follow_shape(smoothed_above);
    if (smoothed_above < nearest_since_peak_.above)
        nearest_since_peak_ = {smoothed_above, j.time};
    if (back_near_level(j.time, smoothed_above)) {
        end_event(*quiet_since_, burst_cut::none);
    } else if (!settings_.tracking && settled()) {
        end_event(nearest_since_peak_.time, burst_cut::none);
        quiet_.take_level(since_peak_);
    } else if (j.time - event_->begin >= centiseconds(settings_.longest_event_seconds)) {
        end_event(j.time, burst_cut::too_long);
        quiet_.restart();
    }
}

void burst_finder::learn_since_peak(const judged &j)
{
    const std::optional<double> distance =
        since_peak_.known() ? std::optional<double>(std::abs(j.flux - since_peak_.level_at(j.time))) : std::nullopt;
    since_peak_.add(j.time, j.flux, distance, j.stands_for);
}

bool burst_finder::back_near_level(std::int64_t centiseconds_now, double above)
{
    const double near = std::max(settings_.end_sigma * quiet_.noise(), sun_flux_share(settings_.end_share, centiseconds_now));
    if (above >= near) {
        quiet_since_.reset();
        return false;
    }
    if (!quiet_since_) {
        quiet_since_ = centiseconds_now;
        quiet_readings_ = 1;
        return false;
    }
    return ++quiet_readings_ >= 2 && centiseconds_now - *quiet_since_ >= centiseconds(settings_.end_hold_seconds);
}

bool burst_finder::settled() const
{
    const double slack = settings_.end_sigma * quiet_.noise() / settings_.window_seconds;
    return since_peak_.ready() && since_peak_.sloped() &&
           since_peak_.slope_per_second() >= quiet_.slope_per_second() - slack;
}

void burst_finder::follow_shape(double above)
{
    const double step = std::max(settings_.kind_sigma * quiet_.noise(), settings_.kind_share * shape_.last_maximum);
    if (!shape_.falling) {
        shape_.last_maximum = std::max(shape_.last_maximum, above);
        if (above < shape_.last_maximum - step) {
            shape_.falling = true;
            shape_.lowest_since = above;
            keep_maximum();
        }
        return;
    }
    shape_.lowest_since = std::min(shape_.lowest_since, above);
    if (above > shape_.lowest_since + step) {
        shape_.falling = false;
        shape_.last_maximum = above;
        shape_.highest_of_rise = {};
        event_->kind = burst_kind::complex;
    }
}

// The highest flux over peak_seconds of this rise, the converter's top where it gets there.
void burst_finder::note_maximum(const judged &j)
{
    const bool clipped = j.flux >= settings_.full_scale;
    const double flux = clipped ? static_cast<double>(settings_.full_scale) : j.mean;
    const double above = flux - event_->baseline;
    if (above > shape_.highest_of_rise.above && !(clipped && shape_.highest_of_rise.above >= above))
        shape_.highest_of_rise = {clipped ? j.time : j.mean_time, above};
}

void burst_finder::keep_maximum()
{
    if (event_->maxima_count < MOST_MAXIMA && shape_.highest_of_rise.above > 0.0)
        event_->maxima[static_cast<std::size_t>(event_->maxima_count++)] = shape_.highest_of_rise;
}

// A fall far below the level, from at it a moment ago.
bool burst_finder::stepped(const judged &j)
{
    // A fixed dish's flux falls as fast when the sun leaves its beam.
    if (!settings_.tracking)
        return false;
    const double level = quiet_.level_at(j.time);
    const double step = std::max(settings_.step_sigma * quiet_.noise(), sun_flux_share(settings_.step_share, j.time));
    if (j.flux > level - step / 2) {
        at_level_ = j.time;
        return false;
    }
    return j.flux < level - step && at_level_ && j.time - *at_level_ <= centiseconds(settings_.step_seconds);
}

void burst_finder::follow_instrument(const judged &j)
{
    if (!instrument_) {
        candidate_.reset();
        sum_above_ = 0.0;
        quiet_since_.reset();
        if (!replaying_)
            quiet_.leave_out_since(*at_level_ + 1);
        burst_event stretch;
        stretch.what = event_class::instrument;
        stretch.begin = *at_level_;
        stretch.baseline = quiet_.level_at(*at_level_);
        stretch.peak = j.flux;
        stretch.peak_time = j.time;
        instrument_ = stretch;
    }
    instrument_->end = j.time;
    if (std::abs(j.flux - instrument_->baseline) > std::abs(instrument_->peak - instrument_->baseline)) {
        instrument_->peak = j.flux;
        instrument_->peak_time = j.time;
    }
    if (back_near_level(j.time, std::abs(j.flux - instrument_->baseline))) {
        instrument_->end = *quiet_since_;
        end_instrument(event_reason::calibration);
    }
}

// After a gap in the stretch: the level came back (a calibration) or stands elsewhere (a step).
void burst_finder::end_step_at_new_level(std::size_t from, double median)
{
    const double step = std::max(settings_.step_sigma * stretch_noise(from),
                                 settings_.sky_level ? settings_.step_share * (instrument_->baseline - *settings_.sky_level) : 0.0);
    instrument_->end = start_[from > 0 ? from - 1 : 0].time;
    end_instrument(std::abs(median - instrument_->baseline) <= step / 2 ? event_reason::calibration
                                                                         : event_reason::level_step);
}

void burst_finder::end_instrument(event_reason reason)
{
    instrument_->reason = reason;
    instrument_->above = instrument_->peak - instrument_->baseline;
    instrument_->maxima[0] = {instrument_->peak_time, instrument_->above};
    instrument_->maxima_count = 1;
    const burst_event ended = *instrument_;
    instrument_.reset();
    quiet_since_.reset();
    listener_.told(burst_phase::end, ended);
}

event_reason burst_finder::reason_of(burst_cut cut) const
{
    switch (cut) {
    case burst_cut::end_of_record:
        return event_reason::end_of_record;
    case burst_cut::gap:
        return event_reason::gap;
    case burst_cut::too_long:
        return event_reason::too_long;
    case burst_cut::low_sun:
        return sun_sinking_ ? event_reason::sunset : event_reason::low_sun;
    case burst_cut::none:
        break;
    }
    return event_reason::none;
}

void burst_finder::end_event(std::int64_t centiseconds_now, burst_cut cut)
{
    if (!shape_.falling)
        keep_maximum();
    event_->end = centiseconds_now;
    event_->cut = cut;
    event_->reason = reason_of(cut);
    const burst_event ended = *event_;
    event_.reset();
    candidate_.reset();
    sum_above_ = 0.0;
    listener_.told(burst_phase::end, ended);
}

std::vector<burst_event> find_bursts_fed_by(const std::function<void(burst_finder &)> &feed,
                                            const burst_settings &settings, sun_height *sun)
{
    event_list list;
    burst_finder finder(list, settings, sun);
    feed(finder);
    finder.finish();
    return list.events;
}

std::vector<burst_event> find_bursts(const std::vector<reading> &readings, const burst_settings &settings,
                                     sun_height *sun)
{
    return find_bursts_fed_by(
        [&readings](burst_finder &finder) {
            for (const reading &r : readings)
                finder.take(r);
        },
        settings, sun);
}
