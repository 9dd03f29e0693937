/*
 * Turns a recipe into converter readings and a list of what its bursts truly did. simulate_day
 * adds quiet level, noise, bursts and spikes at each reading time; observe then follows each
 * burst's noise-free curve over the same times to date it. random_day draws such a recipe from a
 * seed, using a generator apart from the noise's. The order of the draws is part of the result:
 * one more, one fewer or two swapped change the day a seed gives.
 */
#include "bursts/simulated_day.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double PI = 3.141592653589793;

// The engine's output is fixed by the standard, the library's distributions are not: these are
// our own, so that a seed gives the same day with any library.
class dice {
public:
    explicit dice(std::uint64_t seed) : engine_(seed) {}

    double uniform(double low, double high)
    {
        // The engine's upper 53 bits fill a double's precision exactly, so the share lies in [0,
        // 1).
        return low + (high - low) * static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    }
    double log_uniform(double low, double high) { return std::exp(uniform(std::log(low), std::log(high))); }
    bool chance(double share) { return uniform(0.0, 1.0) < share; }
    // Reaching to high + 1 gives high as wide a slot as the others: whole(2, 4) cuts 2 to 5 into
    // three. The min catches a product rounded up to high + 1.
    int whole(int low, int high) { return std::min(high, static_cast<int>(uniform(low, high + 1.0))); }
    double normal()
    {
        // The Box-Muller method makes two normal values from two uniform ones; the second waits
        // here for the next call.
        if (spare_) {
            spare_ = false;
            return spare_value_;
        }
        // 1 - uniform lies in (0, 1], which keeps the logarithm finite.
        const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform(0.0, 1.0)));
        const double angle = 2.0 * PI * uniform(0.0, 1.0);
        spare_value_ = radius * std::sin(angle);
        spare_ = true;
        return radius * std::cos(angle);
    }

private:
    std::mt19937_64 engine_;
    bool spare_ = false;
    double spare_value_ = 0.0;
};

double component_at(const burst_component &c, double t)
{
    const double since = t - c.start_seconds;
    if (since <= 0.0)
        return 0.0;
    if (since < c.rise_seconds) {
        // The squared sine starts and tops out without a kink. With height 40, rise 10 and decay
        // 20, it gives 20 after 5 s, and the decay below gives 14.7 after 30 s. A rise of zero
        // never gets here, so nothing is divided by it.
        const double s = std::sin(PI / 2.0 * since / c.rise_seconds);
        return c.height * s * s;
    }
    return c.height * std::exp(-(since - c.rise_seconds) / c.decay_seconds);
}

double burst_at(const burst_recipe &b, double t)
{
    double sum = 0.0;
    for (const burst_component &c : b.components)
        sum += component_at(c, t);
    return sum;
}

double quiet_at(const day_recipe &r, double t)
{
    // No factor of a half here, unlike in the dips: one width from the transit the sun's part is
    // down to 1/e, so 100 over a sky of 40 leaves 76.8.
    const double from_transit = (t - r.transit_seconds) / r.transit_width_seconds;
    double level = r.sky + r.transit_height * std::exp(-from_transit * from_transit);
    for (const rain_dip &d : r.dips) {
        const double from_middle = (t - d.middle_seconds) / d.width_seconds;
        level -= d.depth * std::exp(-0.5 * from_middle * from_middle);
    }
    return level;
}

// Where a burst has faded below a third of a noise unit, roughly.
double faded_seconds(const burst_recipe &b, double noise)
{
    double last = 0.0;
    for (const burst_component &c : b.components) {
        // Solves the decay for a third of the noise: height 30, noise 1.5 and decay 100 give 100 *
        // ln(60), about 409 s after the top. The max lets a component lower than that end at its
        // top, not before it.
        const double fading = c.decay_seconds * std::log(std::max(1.0, c.height / (noise / 3.0)));
        last = std::max(last, c.start_seconds + c.rise_seconds + fading);
    }
    return last;
}

bool in_gap(const day_recipe &r, double t)
{
    return std::any_of(r.gaps.begin(), r.gaps.end(),
                       [t](const record_gap &g) { return t >= g.from_seconds && t < g.to_seconds; });
}

std::vector<double> reading_times(const day_recipe &r)
{
    std::vector<double> times;
    // Multiplying k, not adding up intervals, keeps rounding from piling up, and the readings
    // after a gap stay on the same grid.
    for (long k = 0;; ++k) {
        const double t = r.first_seconds + static_cast<double>(k) * r.interval_seconds;
        if (t >= r.last_seconds)
            return times;
        if (!in_gap(r, t))
            times.push_back(t);
    }
}

std::int64_t stamp(const day_recipe &r, double t)
{
    return r.midnight_centiseconds + static_cast<std::int64_t>(std::llround(t * 100.0));
}

// What the burst did at the readings; false when none saw it.
bool observe(const day_recipe &r, const burst_recipe &b, const std::vector<double> &times, true_burst &seen)
{
    // The first component must exist and be the earliest, as its start stands for the whole
    // burst's.
    const double start = b.components.front().start_seconds;
    const auto first = std::lower_bound(times.begin(), times.end(), start);
    if (first == times.end())
        return false;
    auto peak = first;
    double half_seconds = 0.0;
    const double faded = faded_seconds(b, r.noise);
    for (auto t = first; t != times.end() && *t <= faded; ++t) {
        if (burst_at(b, *t) > burst_at(b, *peak))
            peak = t;
    }
    const double height = burst_at(b, *peak);
    auto end = peak;
    // Looks for the last reading that still stands out, not the first that doesn't, so a dip
    // between two maxima does not end the burst.
    for (auto t = peak; t != times.end() && *t <= faded; ++t) {
        if (burst_at(b, *t) >= 0.5 * r.noise)
            end = t;
    }
    // Each reading counts for the time up to the next one. Readings 2 s apart at 8, 20, 12 and 6
    // have their half at 10, so two of them count and make 4 s. Stopping before end keeps t + 1
    // valid.
    for (auto t = first; t != end; ++t) {
        if (burst_at(b, *t) >= height / 2.0)
            half_seconds += *(t + 1) - *t;
    }
    const double quiet = quiet_at(r, *peak);
    seen = {b.shape, stamp(r, *first), stamp(r, *peak), stamp(r, *end), quiet, height,
            std::min(quiet + height, static_cast<double>(r.full_scale)), half_seconds};
    return true;
}

int converted(const day_recipe &r, double value)
{
    return static_cast<int>(std::clamp(std::lround(value), 0L, static_cast<long>(r.full_scale)));
}

} // namespace

simulated_day simulate_day(const day_recipe &recipe)
{
    const std::vector<double> times = reading_times(recipe);
    simulated_day day;
    day.readings.reserve(times.size());
    dice noise(recipe.seed);
    std::vector<interference_spike> spikes = recipe.spikes;
    // Sorted in a copy, so that one pass over the times can take up the spikes as it goes.
    std::sort(spikes.begin(), spikes.end(),
              [](const interference_spike &a, const interference_spike &b) { return a.at_seconds < b.at_seconds; });
    auto spike = spikes.begin();
    for (const double t : times) {
        // One normal draw per reading kept: the noise follows the count of readings, not the
        // clock, so a gap shifts it for all later ones.
        double value = quiet_at(recipe, t) + recipe.noise * noise.normal();
        for (const burst_recipe &b : recipe.bursts)
            value += burst_at(b, t);
        // At 1 s intervals a spike at 10.4 falls on reading 10, one at 10.5 on 11. Several may add
        // up on one reading, and those inside a gap land on the first reading after it.
        for (; spike != spikes.end() && spike->at_seconds < t + recipe.interval_seconds / 2; ++spike)
            value += spike->height;
        day.readings.push_back({stamp(recipe, t), converted(recipe, value)});
    }
    for (const burst_recipe &b : recipe.bursts) {
        true_burst seen{};
        if (observe(recipe, b, times, seen))
            day.bursts.push_back(seen);
    }
    std::sort(day.bursts.begin(), day.bursts.end(),
              [](const true_burst &a, const true_burst &b) { return a.begin < b.begin; });
    return day;
}

burst_recipe impulsive_burst(double start_seconds, double height, double rise_seconds, double decay_seconds)
{
    return {burst_shape::impulsive, {{start_seconds, height, rise_seconds, decay_seconds}}};
}

burst_recipe gradual_burst(double start_seconds, double height, double rise_seconds, double decay_seconds)
{
    return {burst_shape::gradual, {{start_seconds, height, rise_seconds, decay_seconds}}};
}

burst_recipe complex_burst(double start_seconds, const std::vector<double> &heights, double spacing_seconds,
                           double rise_seconds, double decay_seconds)
{
    burst_recipe b{burst_shape::complex, {}};
    for (std::size_t i = 0; i < heights.size(); ++i)
        b.components.push_back(
            {start_seconds + static_cast<double>(i) * spacing_seconds, heights[i], rise_seconds, decay_seconds});
    return b;
}

namespace {

burst_recipe random_burst(dice &d, double start, double height)
{
    // 45 in 100 are impulsive, 25 gradual and the rest complex.
    const double kind = d.uniform(0.0, 1.0);
    if (kind < 0.45) {
        const double decay = d.chance(0.15) ? d.uniform(3.0, 8.0) : d.log_uniform(20.0, 300.0);
        return impulsive_burst(start, height, d.uniform(1.0, 10.0), decay);
    }
    if (kind < 0.7)
        return gradual_burst(start, height, d.uniform(60.0, 600.0), d.uniform(120.0, 900.0));
    const int peaks = d.whole(2, 4);
    const double spacing = d.uniform(40.0, 150.0);
    std::vector<double> heights;
    // One maximum gets the full height and the others 0.4 to 1 of it, so the highest can come
    // anywhere in the row.
    const int highest = d.whole(0, peaks - 1);
    for (int i = 0; i < peaks; ++i)
        heights.push_back(i == highest ? height : height * d.uniform(0.4, 1.0));
    // A decay of a third to a whole spacing leaves some of each maximum standing when the next one
    // starts, so they merge into one burst.
    return complex_burst(start, heights, spacing, d.uniform(2.0, 15.0), d.uniform(spacing / 3.0, spacing));
}

bool overlaps(const std::vector<burst_recipe> &bursts, double from, double to, double noise)
{
    // Two stretches overlap when each starts before the other ends; callers widen theirs by the
    // distance they want kept.
    return std::any_of(bursts.begin(), bursts.end(), [&](const burst_recipe &b) {
        return from < faded_seconds(b, noise) && to > b.components.front().start_seconds;
    });
}

} // namespace

day_recipe random_day(std::uint64_t seed, double interval_seconds)
{
    // simulate_day seeds the noise with the plain seed; the same one here would make both streams
    // run alike.
    dice d(seed * 0x9E3779B97F4A7C15ULL + 1);
    day_recipe r;
    r.seed = seed;
    r.interval_seconds = interval_seconds;
    r.sky = d.uniform(20.0, 70.0);
    r.transit_height = d.uniform(60.0, 130.0);
    r.transit_seconds = d.uniform(10.5, 13.5) * 3600.0;
    r.transit_width_seconds = d.uniform(3600.0, 7200.0);
    r.noise = d.uniform(0.8, 3.0);

    constexpr double apart = 600.0; // between one burst's fading and the next one's start
    const int wanted = d.whole(6, 12);
    // A crowded day may find no room for all it wants, so the tries are bounded and it then keeps
    // fewer bursts.
    for (int tries = 0; static_cast<int>(r.bursts.size()) < wanted && tries < 200; ++tries) {
        // At 1.6 widths the quiet sun has sunk to about 8% of its height.
        const double start = r.transit_seconds + d.uniform(-1.6, 1.6) * r.transit_width_seconds;
        const double quiet = quiet_at(r, start);
        // One in ten is made to pass the top: with 100 left above the quiet level it gets 105 to
        // 150. The others are cut to the room that is left at their start.
        const double height = d.chance(0.1) ? d.uniform(1.05, 1.5) * (r.full_scale - quiet)
                                            : std::min(d.log_uniform(3.0, 150.0) * r.noise, r.full_scale - quiet);
        burst_recipe b = random_burst(d, start, height);
        if (!overlaps(r.bursts, start - apart, faded_seconds(b, r.noise) + apart, r.noise))
            r.bursts.push_back(b);
    }
    for (int i = d.whole(0, 3); i > 0; --i)
        r.dips.push_back({d.uniform(0.0, 86400.0), d.uniform(3.0, 25.0), d.uniform(600.0, 1800.0)});
    // The converter reads an instant: a brief glitch catches a share of the readings, whatever the interval.
    const int spikes = static_cast<int>(d.log_uniform(1.0 / 5000, 1.0 / 500) * 86400.0 / interval_seconds);
    // The count follows the number of readings: 17 to 172 spikes at 1 s, 1 to 17 at 10 s.
    for (int i = 0; i < spikes; ++i)
        r.spikes.push_back({d.uniform(0.0, 86400.0), d.chance(0.85) ? d.uniform(10.0, 200.0) : -d.uniform(10.0, 100.0)});
    if (d.chance(0.3)) {
        const double from = d.uniform(0.0, 86400.0);
        const double to = from + d.uniform(5.0, 90.0) * 60.0;
        // A gap too near a burst is dropped, not moved, so fewer than 30 days in 100 have one.
        if (!overlaps(r.bursts, from - apart, to + apart, r.noise))
            r.gaps.push_back({from, to});
    }
    return r;
}
