// The zone of the station's clock: a log's times are local times without a zone, so the tools
// are told it (--zone), or take it from TZ as the station did, or from the system.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Sets this program's local time to the zone and gives its name for labels ("UTC",
// "Europe/Berlin"). "" or why the zone is not known, naming where it came from.
std::string use_time_zone(const std::string &chosen, std::string &name);

// A reading's instant: hundredths of a second since 1970-01-01 00:00 UTC, and the zone's offset
// from UTC then, in seconds.
struct instant {
    std::int64_t hundredths;
    int offset;
};

// Turns the local times of readings, given in time order, into instants. In the hour that a change
// from summer time repeats, a time is the earlier of its two instants unless that would go back
// before the reading before it; a time that the zone skips is taken with the offset before the
// change.
class local_clock {
public:
    instant at(int day, std::int32_t hundredths_of_day);

private:
    // The offsets a local minute can have: one, or two in the repeated hour (the larger first).
    const std::vector<int> &offsets(std::int64_t local_minute);
    // The offset of every minute of the day when its first and last minutes have the same single
    // one (a day without a change); asking the C library each minute costs a search for summer time.
    std::optional<int> steady_offset(int day);

    int steady_day_ = INT_MIN;
    std::optional<int> steady_offset_;

    std::map<std::int64_t, std::vector<int>> minutes_;
    std::int64_t last_minute_ = INT64_MIN; // readings come in order: most share the last minute
    const std::vector<int> *last_offsets_ = nullptr;
    std::int64_t previous_ = INT64_MIN;
};
