/*
 * Turns a station log's lines into readings grouped by date, then reduces a day's readings to what
 * a plot draws. read_log can add several logs to the same log_days, so sort_days belongs after the
 * last of them. The other functions take readings in ascending time: runs_without_gaps cuts them
 * into inclusive index ranges, and envelope and running_mean each work within one such range.
 */
#include "plot/day_log.h"

#include <algorithm>

namespace {

constexpr std::size_t SAMPLE_LINE_LENGTH = 26;
constexpr double GAP_FACTOR = 5.0;

// The caller makes sure that at + count lies within text; nothing here checks it.
bool digits(const std::string &text, std::size_t at, std::size_t count, int &value)
{
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool is_separator(const std::string &line)
{
    return line == "-----------" || line == "-----------\r";
}

} // namespace

bool parse_sample_line(const std::string &line, std::string &date, day_reading &reading)
{
    // A trailing carriage return is not counted, so logs with CRLF line ends parse alike.
    const std::size_t length = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
    // The fixed positions read below rely on this length.
    if (length != SAMPLE_LINE_LENGTH)
        return false;
    int year, month, day, hour, minute, second, hundredths, flux;
    // "YYYY-MM-DD HH:MM:SS:hh FFF": the punctuation where it belongs, digits everywhere else.
    const bool shaped = line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':' && line[16] == ':' &&
                        line[19] == ':' && line[22] == ' ';
    if (!shaped || !digits(line, 0, 4, year) || !digits(line, 5, 2, month) || !digits(line, 8, 2, day) ||
        !digits(line, 11, 2, hour) || !digits(line, 14, 2, minute) || !digits(line, 17, 2, second) ||
        !digits(line, 20, 2, hundredths) || !digits(line, 23, 3, flux))
        return false;
    // Second 60 admits a leap second. Digits alone cannot give a negative value, so only month and
    // day need a lower bound.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || flux > 255)
        return false;
    // Written only once everything has passed: a refused line leaves date and reading untouched.
    date = line.substr(0, 10);
    // 12:34:56:78 becomes 45296.78 seconds of the day.
    reading = {hour * 3600.0 + minute * 60.0 + second + hundredths / 100.0, flux};
    return true;
}

void read_log(std::istream &in, log_days &into)
{
    std::string line;
    std::string date;
    day_reading reading{};
    bool event_pending = false;
    while (std::getline(in, line)) {
        if (parse_sample_line(line, date, reading)) {
            logged_day &day = into.days[date];
            day.readings.push_back(reading);
            // The mark is kept as a time, not an index, so sorting the readings later does not
            // upset it.
            if (event_pending)
                day.events.push_back(reading.second);
            event_pending = false;
            into.last_day = date;
        } else if (is_separator(line)) {
            event_pending = true;
        } else {
            ++into.skipped;
        }
    }
}

void sort_days(log_days &days)
{
    for (auto &[date, day] : days.days) {
        // Stable, so readings of the same time stay in the order they were read.
        std::stable_sort(day.readings.begin(), day.readings.end(),
                         [](const day_reading &a, const day_reading &b) { return a.second < b.second; });
        std::sort(day.events.begin(), day.events.end());
    }
}

std::vector<reading_run> runs_without_gaps(const std::vector<day_reading> &readings)
{
    std::vector<reading_run> runs;
    if (readings.empty())
        return runs;
    const std::size_t n = readings.size();
    const auto gap = [&](std::size_t i) { return readings[i + 1].second - readings[i].second; };
    std::size_t first = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        double local = -1;
        if (i > 0)
            local = gap(i - 1);
        if (i + 2 < n)
            local = std::max(local, gap(i + 1));
        // A gap is judged against the larger of its neighbours. Times 0, 1, 2, 12, 13 split after
        // 2, since 10 > 5 * 1; a lasting change from 1 s to 10 s spacing does not split. With only
        // two readings local stays -1 and they stay together.
        if (local >= 0 && gap(i) > GAP_FACTOR * local) {
            runs.push_back({first, i});
            first = i + 1;
        }
    }
    runs.push_back({first, n - 1});
    return runs;
}

std::vector<column_envelope> envelope(const std::vector<day_reading> &readings, reading_run run, int columns)
{
    std::vector<column_envelope> slices;
    for (std::size_t i = run.first; i <= run.last; ++i) {
        const int column =
            std::clamp(static_cast<int>(readings[i].second / SECONDS_PER_DAY * columns), 0, columns - 1);
        // Comparing with the last slice alone suffices because ascending times never return to an
        // earlier column.
        if (slices.empty() || slices.back().column != column)
            slices.push_back({column, readings[i].flux, readings[i].flux});
        slices.back().lowest = std::min(slices.back().lowest, readings[i].flux);
        slices.back().highest = std::max(slices.back().highest, readings[i].flux);
    }
    return slices;
}

std::vector<double> running_mean(const std::vector<day_reading> &readings, reading_run run, double window)
{
    std::vector<double> means;
    double sum = 0;
    std::size_t oldest = run.first;
    for (std::size_t i = run.first; i <= run.last; ++i) {
        sum += readings[i].flux;
        // The window trails the reading and excludes its far edge: at second 10 a window of 3
        // keeps 8, 9 and 10. It must be positive, so that the loop stops at reading i at the
        // latest and the divisor is at least 1.
        while (readings[oldest].second <= readings[i].second - window)
            sum -= readings[oldest++].flux;
        means.push_back(sum / static_cast<double>(i - oldest + 1));
    }
    return means;
}
