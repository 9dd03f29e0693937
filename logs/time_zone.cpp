#include "logs/time_zone.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

std::string zone_directory()
{
    const char *directory = std::getenv("TZDIR");
    return directory && *directory ? directory : "/usr/share/zoneinfo";
}

bool is_zone_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    return file.read(magic, 4) && std::string(magic, 4) == "TZif";
}

// A zone written out as POSIX has it: the standard time's name (three letters or more, or in
// angle brackets) and its offset, "CET-1CEST,M3.5.0,M10.5.0/3" or "<+0330>-3:30".
bool is_posix_rule(const std::string &name)
{
    std::size_t at = 0;
    if (!name.empty() && name[0] == '<') {
        at = name.find('>');
        if (at == std::string::npos)
            return false;
        ++at;
    } else {
        while (at < name.size() && std::isalpha(static_cast<unsigned char>(name[at])))
            ++at;
        if (at < 3)
            return false;
    }
    if (at < name.size() && (name[at] == '+' || name[at] == '-'))
        ++at;
    return at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]));
}

// A name from the zone database, a zone file's path, or a POSIX rule; the C library takes
// anything else silently for UTC.
bool known_zone(const std::string &name)
{
    if (name == "UTC" || name == "GMT" || is_posix_rule(name))
        return true;
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    return is_zone_file(name[0] == '/' ? name : zone_directory() + "/" + name);
}

// What the system's own zone is called, for the label: the target of /etc/localtime below the
// zone database, Debian's /etc/timezone, or the C library's abbreviation.
std::string system_zone_name()
{
    char target[PATH_MAX];
    const ssize_t length = readlink("/etc/localtime", target, sizeof target - 1);
    if (length > 0) {
        const std::string path(target, static_cast<std::size_t>(length));
        const std::size_t below = path.find("zoneinfo/");
        if (below != std::string::npos)
            return path.substr(below + 9);
    }
    std::ifstream debian("/etc/timezone");
    std::string name;
    if (std::getline(debian, name) && !name.empty())
        return name;
    tzset();
    return tzname[0];
}

std::string plain_name(std::string name)
{
    if (name.rfind("Etc/", 0) == 0)
        name.erase(0, 4);
    return name;
}

} // namespace

std::string use_time_zone(const std::string &chosen, std::string &name)
{
    const char *from_environment = std::getenv("TZ");
    if (chosen.empty() && (!from_environment || !*from_environment)) {
        name = plain_name(system_zone_name());
        tzset();
        return "";
    }
    const bool given = !chosen.empty();
    name = given ? chosen : std::string(from_environment[0] == ':' ? from_environment + 1 : from_environment);
    if (!known_zone(name))
        return "the time zone " + name + (given ? " (--zone)" : " (from TZ)") +
               " is not known; give a name such as UTC or Europe/Berlin from " + zone_directory();
    setenv("TZ", name.c_str(), 1);
    tzset();
    name = plain_name(name);
    return "";
}

const std::vector<int> &local_clock::offsets(std::int64_t local_minute)
{
    const auto cached = minutes_.find(local_minute);
    if (cached != minutes_.end())
        return cached->second;
    std::vector<int> &found = minutes_[local_minute];
    const std::time_t as_if_utc = static_cast<std::time_t>(local_minute * 60);
    std::tm wanted{};
    gmtime_r(&as_if_utc, &wanted);
    // The offsets under which this wall-clock time exists: asked for with summer time and without.
    for (int summer : {1, 0}) {
        std::tm trial = wanted;
        trial.tm_isdst = summer;
        const std::time_t utc = mktime(&trial);
        if (trial.tm_hour == wanted.tm_hour && trial.tm_min == wanted.tm_min && trial.tm_mday == wanted.tm_mday)
            found.push_back(static_cast<int>(as_if_utc - utc));
    }
    if (found.empty()) { // skipped by the change to summer time: the clock was not yet put forward
        std::tm trial = wanted;
        trial.tm_isdst = 0;
        found.push_back(static_cast<int>(as_if_utc - mktime(&trial)));
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::optional<int> local_clock::steady_offset(int day)
{
    if (day == steady_day_)
        return steady_offset_;
    constexpr std::int64_t MINUTES_PER_DAY = 1440;
    steady_day_ = day;
    const std::vector<int> &first = offsets(day * MINUTES_PER_DAY);
    const std::vector<int> &last = offsets(day * MINUTES_PER_DAY + MINUTES_PER_DAY - 1);
    steady_offset_.reset();
    if (first.size() == 1 && first == last)
        steady_offset_ = first.front();
    return steady_offset_;
}

instant local_clock::at(int day, std::int32_t hundredths_of_day)
{
    const std::int64_t local = static_cast<std::int64_t>(day) * 8640000 + hundredths_of_day;
    if (const std::optional<int> offset = steady_offset(day)) {
        previous_ = local - *offset * std::int64_t{100};
        return {previous_, *offset};
    }
    const std::int64_t minute = local / 6000;
    if (minute != last_minute_) {
        last_minute_ = minute;
        last_offsets_ = &offsets(minute);
    }
    const std::vector<int> &possible = *last_offsets_;
    instant chosen{local - possible.front() * std::int64_t{100}, possible.front()};
    if (possible.size() > 1 && chosen.hundredths < previous_)
        chosen = {local - possible.back() * std::int64_t{100}, possible.back()};
    previous_ = chosen.hundredths;
    return chosen;
}
