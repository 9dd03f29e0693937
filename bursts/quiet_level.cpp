#include "bursts/quiet_level.h"

#include <algorithm>
#include <cmath>

namespace {

// The median absolute deviation of normal noise, in standard deviations.
constexpr double MAD_PER_SIGMA = 0.6745;
// Fewer readings in a half give no slope, fewer in all no judgement.
constexpr int FEWEST_IN_HALF = 3;
constexpr int FEWEST_TO_JUDGE = 5;
constexpr int FEWEST_DISTANCES = 15;
// Distances are counted in steps of a sixteenth of an 8-bit converter's unit, up to a quarter of
// the scale: only their median matters.
constexpr int DISTANCE_BINS = 1024;
// The median of n readings of normal noise varies by this many standard deviations over the
// square root of n.
constexpr double MEDIAN_NOISE_PER_SIGMA = 1.2533;
constexpr double SLOPE_SIGNIFICANCE = 2.0;

std::size_t room_for(double seconds, double shortest_interval)
{
    return static_cast<std::size_t>(std::ceil(seconds / shortest_interval)) + 2;
}

std::int64_t centiseconds(double seconds)
{
    return static_cast<std::int64_t>(std::llround(seconds * 100.0));
}

} // namespace

void quiet_level::half::add(const entry &e)
{
    fluxes.add(e.flux);
    time_sum += e.centiseconds;
}

void quiet_level::half::remove(const entry &e)
{
    fluxes.remove(e.flux);
    time_sum -= e.centiseconds;
}

void quiet_level::half::clear()
{
    fluxes.clear();
    time_sum = 0;
}

quiet_level::quiet_level(const burst_settings &settings)
    : settings_(settings),
      distance_bin_width_(std::max(settings.full_scale, 255) / 255.0 / 16.0),
      holdback_cs_(centiseconds(settings.holdback_seconds)),
      window_cs_(centiseconds(settings.window_seconds)),
      noise_window_cs_(centiseconds(settings.noise_window_seconds)),
      held_(room_for(settings.holdback_seconds, settings.shortest_interval_seconds)),
      window_(room_for(settings.window_seconds, settings.shortest_interval_seconds)),
      older_(settings.full_scale),
      newer_(settings.full_scale),
      judged_(room_for(settings.noise_window_seconds, settings.shortest_interval_seconds)),
      distances_(DISTANCE_BINS - 1)
{
}

void quiet_level::restart()
{
    held_.clear();
    window_.clear();
    split_ = 0;
    older_.clear();
    newer_.clear();
    judged_.clear();
    distances_.clear();
    known_ = false;
}

void quiet_level::add(std::int64_t centiseconds, int flux, std::optional<double> distance, std::int64_t stands_for)
{
    quiet_clock_ += stands_for;
    if (held_.full())
        join_oldest_held();
    held_.push_back({centiseconds, quiet_clock_, flux, distance ? bin_of(*distance) : NOT_JUDGED, false});
    pass(centiseconds);
}

void quiet_level::pass(std::int64_t centiseconds)
{
    join_window(centiseconds);
    age_window();
    age_distances(centiseconds);
    update_model();
}

void quiet_level::take_in_held()
{
    while (!held_.empty())
        join_oldest_held();
    age_window();
    update_model();
}

void quiet_level::leave_out_since(std::int64_t centiseconds)
{
    while (!window_.empty() && window_.back().centiseconds >= centiseconds)
        drop_newest();
    while (!judged_.empty() && judged_.back().centiseconds >= centiseconds)
        drop_newest_distance();
    for (std::size_t i = held_.size(); i > 0 && held_[i - 1].centiseconds >= centiseconds; --i)
        held_[i - 1].left_out = true;
    update_model();
}

void quiet_level::take_level(quiet_level &other)
{
    std::swap(held_, other.held_);
    std::swap(window_, other.window_);
    std::swap(split_, other.split_);
    std::swap(older_, other.older_);
    std::swap(newer_, other.newer_);
    std::swap(quiet_clock_, other.quiet_clock_);
    update_model();
}

void quiet_level::follow_slope(bool sloping)
{
    if (sloping == sloping_)
        return;
    sloping_ = sloping;
    update_model();
}

bool quiet_level::ready() const
{
    return window_.size() >= static_cast<std::size_t>(FEWEST_TO_JUDGE) && distances_.total() >= FEWEST_DISTANCES &&
           quiet_clock_ - window_.front().quiet_centiseconds >= centiseconds(settings_.warm_up_seconds);
}

// A falling level is held after a window's time: the transit's falling flank and a coming
// shower both flatten out, and a line carried on would soon lie far below them. A rising one
// goes on: the transit's rising flank steepens before it tops out.
double quiet_level::level_at(std::int64_t centiseconds) const
{
    const double since = static_cast<double>(centiseconds) - level_time_;
    const double window = static_cast<double>(window_cs_);
    return level_ + slope_ * (slope_ < 0.0 ? std::clamp(since, -window, window) : since);
}

void quiet_level::join_window(std::int64_t now)
{
    while (!held_.empty() && now - held_.front().centiseconds >= holdback_cs_)
        join_oldest_held();
}

void quiet_level::join_oldest_held()
{
    const entry e = held_.front();
    held_.pop_front();
    if (e.left_out)
        return;
    if (window_.full())
        drop_oldest();
    window_.push_back(e);
    newer_.add(e);
    if (e.distance_bin == NOT_JUDGED)
        return;
    if (judged_.full())
        drop_oldest_distance();
    judged_.push_back(e);
    distances_.add(e.distance_bin);
}

// The window holds the quiet time before the held readings: window_seconds of it, the older half
// first.
void quiet_level::age_window()
{
    const std::int64_t start = quiet_clock_ - holdback_cs_ - window_cs_;
    while (!window_.empty() && window_.front().quiet_centiseconds <= start)
        drop_oldest();
    const std::int64_t middle = start + window_cs_ / 2;
    for (; split_ < window_.size() && window_[split_].quiet_centiseconds <= middle; ++split_) {
        newer_.remove(window_[split_]);
        older_.add(window_[split_]);
    }
}

void quiet_level::age_distances(std::int64_t now)
{
    while (!judged_.empty() && judged_.front().centiseconds <= now - noise_window_cs_)
        drop_oldest_distance();
}

void quiet_level::drop_oldest()
{
    const entry &e = window_.front();
    if (split_ > 0) {
        older_.remove(e);
        --split_;
    } else {
        newer_.remove(e);
    }
    window_.pop_front();
}

void quiet_level::drop_oldest_distance()
{
    distances_.remove(judged_.front().distance_bin);
    judged_.pop_front();
}

void quiet_level::drop_newest()
{
    const entry &e = window_.back();
    if (split_ == window_.size()) {
        older_.remove(e);
        --split_;
    } else {
        newer_.remove(e);
    }
    window_.pop_back();
}

void quiet_level::drop_newest_distance()
{
    distances_.remove(judged_.back().distance_bin);
    judged_.pop_back();
}

// A count's unit [v, v+1) holds the whole number v's readings, so its median is half a unit lower.
void quiet_level::update_model()
{
    const int in_older = older_.fluxes.total();
    const int in_newer = newer_.fluxes.total();
    known_ = in_older + in_newer > 0;
    if (!known_)
        return;
    half &fuller = in_newer >= in_older || (!sloping_ && in_newer >= FEWEST_IN_HALF) ? newer_ : older_;
    level_ = fuller.fluxes.quantile(0.5) - 0.5;
    level_time_ = static_cast<double>(fuller.time_sum) / fuller.fluxes.total();
    const double typical_distance =
        distances_.total() > 0 ? distances_.quantile(0.5) * distance_bin_width_ : 0.0;
    noise_ = std::max(settings_.least_noise, typical_distance / MAD_PER_SIGMA);
    slope_ = 0.0;
    if (!sloping_ || in_older < FEWEST_IN_HALF || in_newer < FEWEST_IN_HALF)
        return;
    const double older_time = static_cast<double>(older_.time_sum) / in_older;
    const double newer_time = static_cast<double>(newer_.time_sum) / in_newer;
    if (newer_time - older_time < static_cast<double>(window_cs_) / 4)
        return;
    const double newer_level = newer_.fluxes.quantile(0.5) - 0.5;
    const double rise = newer_level - (older_.fluxes.quantile(0.5) - 0.5);
    // A rise within the medians' own noise is no slope: extrapolated, it would only add noise.
    const double rise_noise = MEDIAN_NOISE_PER_SIGMA * noise_ * std::sqrt(1.0 / in_older + 1.0 / in_newer);
    if (std::abs(rise) < SLOPE_SIGNIFICANCE * rise_noise)
        return;
    level_ = newer_level;
    level_time_ = newer_time;
    slope_ = rise / (newer_time - older_time);
}

int quiet_level::bin_of(double distance) const
{
    return static_cast<int>(std::min(distance / distance_bin_width_, static_cast<double>(DISTANCE_BINS - 1)));
}
