/*
 * Keeps readings as packed words in strictly rising time order and turns a span of them into chart
 * points. The adding methods uphold that order, and both the trimming at the front and the binary
 * searches in points_json rely on it.
 */
#include "web/reading_trace.h"

#include <algorithm>

// The time sits above the flux, so comparing words compares times first. Centis 5 and flux 18 give
// 5 * 256 + 18 = 1298. Only the low eight bits of the flux are kept.
std::uint64_t reading_trace::pack(traced_reading reading)
{
    return (static_cast<std::uint64_t>(reading.centis) << 8) | static_cast<std::uint64_t>(reading.flux & 0xff);
}

traced_reading reading_trace::unpack(std::uint64_t word)
{
    return {static_cast<std::int64_t>(word >> 8), static_cast<int>(word & 0xff)};
}

void reading_trace::add(traced_reading reading)
{
    if (reading.centis < 0 || (!packed_.empty() && unpack(packed_.back()).centis >= reading.centis))
        return;
    packed_.push_back(pack(reading));
}

void reading_trace::add_earlier(const std::vector<traced_reading> &readings)
{
    // With nothing kept yet, any time counts as earlier. Starting last at -1 turns negative times
    // away, as add does.
    const std::int64_t before = packed_.empty() ? INT64_MAX : unpack(packed_.front()).centis;
    std::vector<std::uint64_t> earlier;
    std::int64_t last = -1;
    for (const traced_reading &reading : readings) {
        if (reading.centis > last && reading.centis < before) {
            earlier.push_back(pack(reading));
            last = reading.centis;
        }
    }
    packed_.insert(packed_.begin(), earlier.begin(), earlier.end());
}

// A reading exactly at centis stays.
void reading_trace::keep_from(std::int64_t centis)
{
    while (!packed_.empty() && unpack(packed_.front()).centis < centis)
        packed_.pop_front();
}

namespace {

struct column {
    std::int64_t first_centis;
    int lowest;
    int highest;
};

void append_point(std::string &json, std::int64_t centis, int lowest, int highest)
{
    if (json.size() > 1)
        json += ',';
    // Hundredths of a second times 10 are the milliseconds the chart takes.
    json += '[' + std::to_string(centis * 10) + ',' + std::to_string(lowest) + ',' + std::to_string(highest) + ']';
}

} // namespace

std::string reading_trace::points_json(std::int64_t from, std::int64_t to, int columns) const
{
    // Flux 0 makes the smallest word of an instant, so a reading at from is included and one at to
    // is not.
    const auto begin = std::lower_bound(packed_.begin(), packed_.end(), pack({from, 0}));
    const auto end = std::lower_bound(begin, packed_.end(), pack({to, 0}));
    std::string json = "[";
    if (end - begin <= columns) {
        for (auto at = begin; at != end; ++at) {
            const traced_reading reading = unpack(*at);
            append_point(json, reading.centis, reading.flux, reading.flux);
        }
        return json + "]";
    }
    // Each column gets the lowest and the highest of its readings, so that a burst of one reading
    // still shows at its full height.
    const std::int64_t span = to - from;
    std::int64_t current = -1;
    column shown{};
    for (auto at = begin; at != end; ++at) {
        const traced_reading reading = unpack(*at);
        // With from 0, to 1000 and 10 columns, a reading at 250 falls in column 2. As readings lie
        // before to, the index stays below columns. An empty span has already returned above, so
        // span is not zero here.
        const std::int64_t index = (reading.centis - from) * columns / span;
        if (index != current) {
            if (current >= 0)
                append_point(json, shown.first_centis, shown.lowest, shown.highest);
            current = index;
            shown = {reading.centis, reading.flux, reading.flux};
        }
        shown.lowest = std::min(shown.lowest, reading.flux);
        shown.highest = std::max(shown.highest, reading.flux);
    }
    // The loop writes a column only when the next one begins, so the last is still owed.
    if (current >= 0)
        append_point(json, shown.first_centis, shown.lowest, shown.highest);
    return json + "]";
}
