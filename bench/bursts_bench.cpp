// How well the burst finder does on simulated days with bursts of known times, at the station's
// intervals: the share of bursts found by their height in noise units, the false events a day,
// the errors of begin, peak time and peak (of those below the converter's top), the shape told,
// and what a reading costs.
// Usage: vantor_bursts_bench [DAYS_PER_INTERVAL]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bursts/burst_finder.h"
#include "bursts/simulated_day.h"

namespace {

using steady = std::chrono::steady_clock;

// Seconds between readings. Each interval is scored on its own and gets its own printed report, so
// adding one here needs no other change.
constexpr double INTERVALS[] = {0.1, 0.5, 1.0, 5.0, 15.0, 64.0};
// A burst is wanted when it stands this high and this long (above half its height, and over at
// least three readings).
constexpr double WANTED_SIGMAS = 8.0;
// A floor only: score raises it to three intervals where that is longer. At 1 s a burst must stand
// 10 s, at 5 s 15 s, and at 64 s 192 s.
constexpr double WANTED_SECONDS = 10.0;

// A half-open range of heights in noise units: from belongs to the band, to does not. With the
// bands adjoining, a burst of exactly 8 is counted under 8-16 and not also under 5-8.
struct height_band {
    double from;
    double to;
    const char *name;
};
// A burst lower than 3 noise units falls in no band, so it is missing from the table, though its
// errors still count if an event matches it.
constexpr height_band BANDS[] = {
    {3, 5, "3-5"}, {5, 8, "5-8"}, {8, 16, "8-16"}, {16, 50, "16-50"}, {50, 1e9, ">=50"},
};
constexpr std::size_t BAND_COUNT = sizeof BANDS / sizeof BANDS[0];

// Hits out of tries. Each try must be counted, hit or not, or the percentage loses its base.
struct share {
    long found = 0;
    long all = 0;
    void count(bool hit)
    {
        found += hit;
        ++all;
    }
    std::string text() const
    {
        // With nothing counted there is no percentage to give, and the division below would be
        // 0/0.
        if (all == 0)
            return "-";
        char s[32];
        std::snprintf(s, sizeof s, "%.1f %% of %ld", 100.0 * static_cast<double>(found) / static_cast<double>(all), all);
        return s;
    }
};

// Signed errors of the matched bursts. The signed median shows a lean to one side, and the
// magnitudes show how large the errors are whatever their sign.
struct errors {
    std::vector<double> values;
    std::string text(const char *unit) const
    {
        if (values.empty())
            return "-";
        // Sorted apart from the signed values, since the order differs. For -3, -1 and 2 the
        // signed median is -1, while the magnitudes 1, 2 and 3 have the median 2.
        std::vector<double> magnitudes;
        for (double v : values)
            magnitudes.push_back(std::abs(v));
        std::sort(magnitudes.begin(), magnitudes.end());
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        char s[96];
        // With an even number of values the upper of the two middle ones is taken. The 90th
        // percentile's index, size * 9 / 10, stays below size for any list that is not empty.
        std::snprintf(s, sizeof s, "median %+.1f, |error| median %.1f, 90th %.1f %s", sorted[sorted.size() / 2],
                      magnitudes[magnitudes.size() / 2], magnitudes[magnitudes.size() * 9 / 10], unit);
        return s;
    }
};

struct tally {
    share bands[BAND_COUNT];
    share short_bands[BAND_COUNT]; // standing less than WANTED_SECONDS
    share wanted;
    long false_events = 0;
    long split = 0;
    long days = 0;
    share complex_told;
    share simple_told;
    share lower_limit_told; // the peak at the converter's top, or not
    // Indexed by the numeric value of burst_shape. The names in report must stand in the same
    // order as that enum, or errors are printed under the wrong shape.
    errors begin[3], peak_time[3], peak[3], end[3];
};

// Times count hundredths of a second. The result is negative when the first argument is the
// earlier one, so an event that begins too soon gives a negative error.
double seconds_between(std::int64_t later, std::int64_t earlier)
{
    return static_cast<double>(later - earlier) / 100.0;
}

// The event that holds the burst's peak, the nearest one if several; null if none.
const burst_event *match(const true_burst &b, const std::vector<burst_event> &events, std::int64_t slack)
{
    const burst_event *best = nullptr;
    for (const burst_event &e : events) {
        if (b.peak_time < e.begin - slack || b.peak_time > e.end + slack)
            continue;
        // The strict comparison keeps the event that comes first in the list when two peaks are
        // equally near.
        if (!best || std::llabs(e.peak_time - b.peak_time) < std::llabs(best->peak_time - b.peak_time))
            best = &e;
    }
    return best;
}

// Touches no burst from its start to its fading (and a minute either side).
bool is_false(const burst_event &e, const std::vector<true_burst> &bursts)
{
    constexpr std::int64_t minute = 6000;
    return std::none_of(bursts.begin(), bursts.end(), [&](const true_burst &b) {
        return e.begin <= b.end + minute && e.end >= b.begin - minute;
    });
}

// Counts the events that overlap the burst itself, without the slack that match allows. More than
// one means the finder broke a single burst into pieces.
int matches(const true_burst &b, const std::vector<burst_event> &events)
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const burst_event &e) {
        return e.begin <= b.end && e.end >= b.begin;
    }));
}

void score(const simulated_day &day, const day_recipe &recipe, const std::vector<burst_event> &events, tally &t)
{
    // Two intervals, but at least 5 s, in hundredths: 0.1 s gives 20 and is raised to 500, 5 s
    // gives 1000, and 64 s gives 12800.
    const std::int64_t slack = std::max<std::int64_t>(500, std::llround(recipe.interval_seconds * 200));
    ++t.days;
    for (const burst_event &e : events)
        t.false_events += is_false(e, day.bursts);
    for (const true_burst &b : day.bursts) {
        const burst_event *e = match(b, events, slack);
        const double sigmas = b.height / recipe.noise;
        // Decides both which of the two band tables the burst enters and whether it can count
        // towards the wanted share.
        const bool lasting = b.half_seconds >= std::max(WANTED_SECONDS, 3 * recipe.interval_seconds);
        for (std::size_t i = 0; i < BAND_COUNT; ++i) {
            if (sigmas >= BANDS[i].from && sigmas < BANDS[i].to)
                (lasting ? t.bands : t.short_bands)[i].count(e != nullptr);
        }
        if (sigmas >= WANTED_SIGMAS && lasting)
            t.wanted.count(e != nullptr);
        // A missed burst has already lowered the shares above. It has no event to compare with, so
        // the figures below describe found bursts only.
        if (!e)
            continue;
        t.split += matches(b, events) > 1;
        // Shape is judged only as complex or not: a gradual burst reported as impulsive still
        // counts as told right under simple.
        const auto shape = static_cast<std::size_t>(b.shape);
        (b.shape == burst_shape::complex ? t.complex_told : t.simple_told)
            .count((e->kind == burst_kind::complex) == (b.shape == burst_shape::complex));
        t.begin[shape].values.push_back(seconds_between(e->begin, b.begin));
        t.end[shape].values.push_back(seconds_between(e->end, b.end));
        const bool at_top = b.peak >= recipe.full_scale;
        // Counted before the skip below, so both mistakes show: a limit claimed for a peak under
        // the top, and a peak at the top without the claim.
        t.lower_limit_told.count(e->lower_limit == at_top);
        // A peak at the converter's top is a lower limit: where it was, and how high, nobody knows.
        if (at_top || e->lower_limit)
            continue;
        t.peak_time[shape].values.push_back(seconds_between(e->peak_time, b.peak_time));
        t.peak[shape].values.push_back(e->peak - b.peak);
    }
}

void report(double interval, const tally &t)
{
    std::printf("bursts at %g s, %ld days:\n", interval, t.days);
    std::printf("  found, by height over the quiet level in noise units (standing >= %g s / shorter):\n", WANTED_SECONDS);
    for (std::size_t i = 0; i < BAND_COUNT; ++i)
        std::printf("    %-6s %-22s %s\n", BANDS[i].name, t.bands[i].text().c_str(), t.short_bands[i].text().c_str());
    std::printf("  found, >= %g noise units and >= %g s: %s (target >= 95 %%)\n", WANTED_SIGMAS, WANTED_SECONDS,
                t.wanted.text().c_str());
    std::printf("  false events: %.2f a day (target <= 1); bursts told as several events: %ld\n",
                static_cast<double>(t.false_events) / static_cast<double>(t.days), t.split);
    std::printf("  shape told: complex as complex %s, simple as simple %s\n", t.complex_told.text().c_str(),
                t.simple_told.text().c_str());
    std::printf("  lower limit (the peak at the top) told right: %s\n", t.lower_limit_told.text().c_str());
    const char *shapes[] = {"impulsive", "gradual", "complex"};
    for (std::size_t s = 0; s < 3; ++s) {
        std::printf("  %s: begin %s\n", shapes[s], t.begin[s].text("s").c_str());
        // The empty string padded to the length of the shape's name puts end, peak time and peak
        // under begin.
        std::printf("  %*s  end %s\n", static_cast<int>(std::string(shapes[s]).size()), "", t.end[s].text("s").c_str());
        std::printf("  %*s  peak time %s%s\n", static_cast<int>(std::string(shapes[s]).size()), "",
                    t.peak_time[s].text("s").c_str(), s == 0 ? " (target within 5 s)" : "");
        std::printf("  %*s  peak %s%s\n", static_cast<int>(std::string(shapes[s]).size()), "",
                    t.peak[s].text("ADU").c_str(), s == 0 ? " (target within 2 ADU)" : "");
    }
}

// Does nothing when told of an event, so that the timing holds the finder's own work and no
// listener's.
class no_listener : public burst_listener {
public:
    void told(burst_phase, const burst_event &) override {}
};

// One reading at a time, as the tick would hand them.
void cost_per_reading(int days)
{
    std::vector<double> each;
    double total_ns = 0.0;
    long readings = 0;
    for (int d = 0; d < days; ++d) {
        // Seeds from 900 on, apart from the scored days as long as fewer than 900 are asked for.
        const simulated_day day = simulate_day(random_day(static_cast<std::uint64_t>(900 + d), 0.1));
        no_listener quiet;
        burst_finder finder(quiet);
        // The first pass reads the clock only around the whole day, so the mean is hardly touched
        // by the cost of reading it.
        const auto began = steady::now();
        for (const reading &r : day.readings)
            finder.take(r);
        total_ns += std::chrono::duration<double, std::nano>(steady::now() - began).count();
        readings += static_cast<long>(day.readings.size());
        // A fresh finder, since the first has already gone through this day. Timing each reading
        // alone gives the median and the tail, but every value includes some of the clock's own
        // cost.
        burst_finder timed(quiet);
        for (const reading &r : day.readings) {
            const auto start = steady::now();
            timed.take(r);
            each.push_back(std::chrono::duration<double, std::nano>(steady::now() - start).count());
        }
    }
    std::sort(each.begin(), each.end());
    std::printf("burst finder, a reading at 0.1 s: mean %.0f ns; one at a time median %.0f ns, 99.99th "
                "percentile %.1f us, most %.1f us (target: a few us)\n",
                total_ns / static_cast<double>(readings), each[each.size() / 2], each[each.size() * 9999 / 10000] / 1000,
                each.back() / 1000);
}

} // namespace

int main(int argc, char **argv)
{
    const int days = argc > 1 ? std::atoi(argv[1]) : 100;
    for (const double interval : INTERVALS) {
        tally t;
        for (int d = 0; d < days; ++d) {
            // The seed depends on the day alone, so every interval is run with the same seeds, 1
            // to days.
            const day_recipe recipe = random_day(static_cast<std::uint64_t>(d + 1), interval);
            const simulated_day day = simulate_day(recipe);
            score(day, recipe, find_bursts(day.readings), t);
        }
        report(interval, t);
    }
    cost_per_reading(3);
    return 0;
}
