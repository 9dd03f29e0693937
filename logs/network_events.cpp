/*
 * Turns an archive directory into stations and their bursts into network events. read_network
 * takes each sub-folder as a station, reads its logs oldest first, and keeps its observed days
 * together with the stretches in which readings came. match_network then flattens the stations'
 * bursts into sightings, joins those that match into groups, and merges each group into one event.
 * The stretches and the sun's elevation decide whether a station that reported nothing could have
 * seen a burst. Event and stretch times are epoch centiseconds, so limits given in seconds are
 * multiplied by 100.
 */
#include "logs/network_events.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <set>

#include "logs/log_input.h"
#include "logs/time_zone.h"
#include "station/sun_position.h"

namespace {

constexpr const char DESCRIPTION[] = "station.toml";

bool hidden(const std::string &name)
{
    return name.empty() || name[0] == '.';
}

// A directory that cannot be opened gives an empty list, the same as an empty one. The names come
// in whatever order readdir gives, so callers that need an order sort them.
std::vector<std::string> entries_of(const std::string &directory)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(opendir(directory.c_str()), closedir);
    if (!entries)
        return names;
    while (const dirent *entry = readdir(entries.get())) {
        if (!hidden(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    return names;
}

// A station's logs, oldest first (a copy it replaced, NAME.1, before the file that replaced it).
std::vector<std::string> logs_of(const std::string &folder)
{
    // Sorting these pairs compares the modification time first and the name only when the times
    // are equal. The order matters because log_reader expects its logs in the order they were
    // written.
    std::vector<std::pair<std::pair<std::time_t, std::string>, std::string>> found;
    for (const std::string &name : entries_of(folder)) {
        struct stat status;
        const std::string path = folder + "/" + name;
        if (name != DESCRIPTION && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            found.push_back({{status.st_mtime, name}, path});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto &entry : found)
        paths.push_back(entry.second);
    return paths;
}

// A reading more than LONGEST_READING_GAP after the current end opens a new stretch; others extend
// it. With readings at 0, 6000 and 12001, the first two share the stretch 0 to 6000, and the
// third, 6001 later, begins another. A reading earlier than the current end gives a negative gap,
// and the max keeps the end from moving back. The stretches thus stay apart and in ascending
// order, which came_at relies on.
std::vector<std::pair<std::int64_t, std::int64_t>> stretches_of(const std::vector<logged_day> &days)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
    local_clock clock;
    for (const logged_day &day : days) {
        for (const day_reading &r : day.readings) {
            const std::int64_t at = clock.at(day.day, r.hundredths).hundredths;
            if (stretches.empty() || at - stretches.back().second > LONGEST_READING_GAP)
                stretches.emplace_back(at, at);
            else
                stretches.back().second = std::max(stretches.back().second, at);
        }
    }
    return stretches;
}

std::string read_station(const std::string &folder, const day_selection &asked, network_station &station)
{
    day_log log(with_neighbours(asked));
    log_reader reader(log, file_reading::live);
    if (std::string wrong = open_logs(logs_of(folder), reader); !wrong.empty())
        return wrong;
    if (std::string wrong = reader.read(); !wrong.empty())
        return wrong;
    std::vector<logged_day> read = log.days();
    const int full_scale = use_board_values(read, log.full_scale());
    station.days = observed_days(read, asked, full_scale, station.description);
    in_solar_flux_units(station.days, station.description);
    // Taken from all the days read, not from station.days. The stretches are set only after both
    // reading steps succeed, so a station whose logs fail has none.
    station.stretches = stretches_of(read);
    station.least_sun_elevation_deg = finder_settings(station.description, full_scale).least_sun_elevation_deg;
    return "";
}

// Finds the first stretch that begins after the instant; only the one before it can hold the
// instant. With stretches 1000 to 4000 and 20000 to 30000, 5000 lands after the first, whose end
// of 4000 is too early, so the answer is no. Both ends of a stretch count as inside.
bool came_at(const network_station &station, std::int64_t at)
{
    const auto after = std::upper_bound(station.stretches.begin(), station.stretches.end(), at,
                                        [](std::int64_t t, const auto &stretch) { return t < stretch.first; });
    return after != station.stretches.begin() && std::prev(after)->second >= at;
}

// Without a site the sun's elevation cannot be worked out, so readings at that instant are enough.
bool could_see(const network_station &station, std::int64_t at)
{
    if (!came_at(station, at))
        return false;
    return !station.description.site ||
           sun_at(*station.description.site, static_cast<double>(at) / 100.0).elevation_deg >=
               station.least_sun_elevation_deg;
}

struct sighting_of {
    std::size_t station;
    burst_event event;
};

// Both limits are inclusive. With the defaults, peaks 12000 centiseconds apart match. Peaks
// further apart match only if both bursts last at least 60000 and their spans share an instant: 0
// to 60000 and 60000 to 130000 do, as they touch.
bool one_event(const burst_event &a, const burst_event &b, const network_matching &matching)
{
    if (static_cast<double>(std::llabs(a.peak_time - b.peak_time)) <= matching.peak_seconds * 100.0)
        return true;
    const double longest = matching.long_event_seconds * 100.0;
    return static_cast<double>(a.end - a.begin) >= longest && static_cast<double>(b.end - b.begin) >= longest &&
           a.begin <= b.end && b.begin <= a.end;
}

// The groups of sightings that match, each sighting joined with every one it matches.
std::vector<std::vector<std::size_t>> groups_of(const std::vector<sighting_of> &sightings,
                                                const network_matching &matching)
{
    // A union-find forest: each sighting points towards its group's root, and a root points to
    // itself. Matches chain, so peaks at 0, 100 and 200 seconds from three stations form one group
    // under a 120-second limit, though the outer two do not match directly. The root lookup
    // shortens the path as it walks.
    std::vector<std::size_t> leader(sightings.size());
    std::iota(leader.begin(), leader.end(), 0);
    const auto root = [&leader](std::size_t at) {
        while (leader[at] != at)
            at = leader[at] = leader[leader[at]];
        return at;
    };
    for (std::size_t a = 0; a < sightings.size(); ++a) {
        for (std::size_t b = a + 1; b < sightings.size(); ++b) {
            // Two sightings of one station are not compared, yet may still share a group through
            // another station's. Roots are linked rather than the sightings themselves, so that
            // the whole of b's group moves along.
            if (sightings[a].station != sightings[b].station &&
                one_event(sightings[a].event, sightings[b].event, matching))
                leader[root(b)] = root(a);
        }
    }
    std::map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t at = 0; at < sightings.size(); ++at)
        groups[root(at)].push_back(at);
    std::vector<std::vector<std::size_t>> listed;
    for (auto &group : groups)
        listed.push_back(std::move(group.second));
    return listed;
}

// The set counts stations, not sightings, so two bursts from one station in a group do not confirm
// each other.
network_status status_of(const std::vector<network_station> &stations, const std::set<std::size_t> &seen_by,
                         std::int64_t peak)
{
    if (seen_by.size() > 1)
        return network_status::confirmed;
    for (std::size_t other = 0; other < stations.size(); ++other) {
        if (!seen_by.count(other) && could_see(stations[other], peak))
            return network_status::one_station_only;
    }
    return network_status::unconfirmed;
}

network_event event_of(const std::vector<network_station> &stations, const std::vector<sighting_of> &sightings,
                       std::vector<std::size_t> group)
{
    // The front sighting, with the earliest peak, supplies the merged event's peak and levels. The
    // loop below widens only begin and end, so the peak passed to status_of is still that one. The
    // group must not be empty; groups_of makes none that is.
    std::sort(group.begin(), group.end(), [&sightings](std::size_t a, std::size_t b) {
        return sightings[a].event.peak_time < sightings[b].event.peak_time;
    });
    network_event made;
    made.event = sightings[group.front()].event;
    std::set<std::size_t> seen_by;
    for (const std::size_t at : group) {
        const sighting_of &seen = sightings[at];
        const network_station &station = stations[seen.station];
        made.event.begin = std::min(made.event.begin, seen.event.begin);
        made.event.end = std::max(made.event.end, seen.event.end);
        made.stations.push_back({station.indicator, station.description.frequency_ghz, seen.event});
        seen_by.insert(seen.station);
    }
    made.status = status_of(stations, seen_by, made.event.peak_time);
    return made;
}

} // namespace

std::string read_network(const std::string &directory, const day_selection &asked,
                         std::vector<network_station> &stations, std::vector<std::string> &said)
{
    struct stat status;
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return directory + " is no archive (not a directory)";
    std::vector<std::string> folders = entries_of(directory);
    // Sorted so that station indices, and the results that follow their order, do not depend on
    // how the file system lists folders.
    std::sort(folders.begin(), folders.end());
    for (const std::string &indicator : folders) {
        const std::string folder = directory + "/" + indicator;
        if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        network_station station;
        station.indicator = indicator;
        const std::string described = folder + "/" + DESCRIPTION;
        // Tests only that the file exists, so one that is there but cannot be read still gets its
        // reason into said.
        if (access(described.c_str(), F_OK) == 0) {
            if (std::string wrong = read_station_file(described, station.description); !wrong.empty()) {
                said.push_back(wrong + "; its readings are taken as adu, without its site");
                station.description = station_description{};
            }
        }
        // A failure here does not end the search. The station is kept with no days and no
        // stretches, so it adds no sightings and could_see is false for it.
        if (std::string wrong = read_station(folder, asked, station); !wrong.empty())
            said.push_back(wrong);
        stations.push_back(std::move(station));
    }
    return "";
}

const char *status_name(network_status status)
{
    switch (status) {
    case network_status::confirmed:
        return "confirmed";
    case network_status::one_station_only:
        return "one station only";
    case network_status::unconfirmed:
        break;
    }
    return "unconfirmed";
}

std::vector<network_event> match_network(const std::vector<network_station> &stations,
                                         const network_matching &matching)
{
    std::vector<sighting_of> sightings;
    for (std::size_t at = 0; at < stations.size(); ++at) {
        for (const observed_day &day : stations[at].days) {
            for (const burst_event &event : day.events) {
                if (event.what == event_class::burst)
                    sightings.push_back({at, event});
            }
        }
    }
    std::vector<network_event> events;
    for (const std::vector<std::size_t> &group : groups_of(sightings, matching))
        events.push_back(event_of(stations, sightings, group));
    std::sort(events.begin(), events.end(),
              [](const network_event &a, const network_event &b) { return a.event.begin < b.event.begin; });
    return events;
}
