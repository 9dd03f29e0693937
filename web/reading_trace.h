// The readings of today and of the last hours, a word each, for the page's chart, and what a
// chart of a span of them needs: each reading where they are few, each column's lowest and highest
// where they are more than the chart has columns.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A reading at its instant: hundredths of a second since 1970 (UTC), and the flux.
struct traced_reading {
    std::int64_t centis;
    int flux;
};

class reading_trace {
public:
    // Readings come in time order; one not after the newest is dropped.
    void add(traced_reading reading);
    // Readings from before the newest kept so far (the logs of earlier runs), in time order.
    void add_earlier(const std::vector<traced_reading> &readings);
    // Forgets what came before.
    void keep_from(std::int64_t centis);

    // [[milliseconds, lowest, highest], ...] for the readings in [from, to), at most columns entries.
    std::string points_json(std::int64_t from, std::int64_t to, int columns) const;

private:
    static std::uint64_t pack(traced_reading reading);
    static traced_reading unpack(std::uint64_t word);

    std::deque<std::uint64_t> packed_;
};
