/*
 * Prepares a day's readings for drawing. readings_in cuts out the window, runs_without_gaps splits
 * the result into index ranges, and envelope and running_mean each work on one such range of the
 * same vector. Times are compared in hundredths of a second.
 */
#include "plot/trace.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr std::int32_t GAP_FACTOR = 5;

bool inside(const day_reading &reading, time_window window)
{
    return reading.second() >= window.start && reading.second() <= window.end;
}

} // namespace

std::vector<day_reading> readings_in(const std::vector<day_reading> &readings, time_window window)
{
    std::vector<day_reading> shown;
    std::copy_if(readings.begin(), readings.end(), std::back_inserter(shown),
                 [window](const day_reading &reading) { return inside(reading, window); });
    return shown;
}

std::vector<reading_run> runs_without_gaps(const std::vector<day_reading> &readings)
{
    std::vector<reading_run> runs;
    if (readings.empty())
        return runs;
    const std::size_t n = readings.size();
    const auto gap = [&](std::size_t i) { return readings[i + 1].hundredths - readings[i].hundredths; };
    std::size_t first = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Stays negative when there is no neighbouring gap to compare with, as with only two
        // readings; then only a step back in time splits.
        std::int32_t local = -1;
        if (i > 0)
            local = gap(i - 1);
        if (i + 2 < n)
            local = std::max(local, gap(i + 1));
        // Gaps of 1, 1, 8 and 1 s split at the third, as 800 > 5 * 100, giving runs [0, 2] and [3,
        // 4].
        if (gap(i) < 0 || (local >= 0 && gap(i) > GAP_FACTOR * local)) {
            runs.push_back({first, i});
            first = i + 1;
        }
    }
    // Closes the last run; the early return for no readings keeps n - 1 from wrapping.
    runs.push_back({first, n - 1});
    return runs;
}

std::vector<column_envelope> envelope(const std::vector<day_reading> &readings, reading_run run, int columns,
                                      time_window window)
{
    // Rounded, not truncated, since 0.29 * 100 is slightly under 29 in a double. The bounds are
    // the window's, not the run's, so the columns of all runs line up.
    envelope_reducer reducer(std::llround(window.start * 100), std::llround(window.end * 100), columns);
    for (std::size_t i = run.first; i <= run.last; ++i)
        reducer.add(readings[i].hundredths, readings[i].flux);
    return reducer.columns();
}

std::vector<double> running_mean(const std::vector<day_reading> &readings, reading_run run, double seconds)
{
    std::vector<double> means;
    means.reserve(run.last - run.first + 1);
    // Must come to at least 1, or the loop below would drop the current reading too and divide by
    // zero.
    const auto window = static_cast<std::int32_t>(seconds * 100);
    std::int64_t sum = 0;
    std::size_t oldest = run.first;
    for (std::size_t i = run.first; i <= run.last; ++i) {
        sum += readings[i].flux;
        // A reading exactly `seconds` old is dropped: at one a second and 3 seconds, the mean at
        // 10 s covers 8, 9 and 10. oldest only moves forward, which relies on times not going back
        // within a run.
        while (readings[oldest].hundredths <= readings[i].hundredths - window)
            sum -= readings[oldest++].flux;
        means.push_back(static_cast<double>(sum) / static_cast<double>(i - oldest + 1));
    }
    return means;
}
