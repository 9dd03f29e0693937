/*
 * Finds and opens the log files of one directory whose names fit a strftime pattern. A name is
 * first matched against the pattern by recursive descent, then opened relative to the directory's
 * descriptor through open_in, which accepts regular files only. Listing and reading share these
 * steps, so a file is listed only if it could be opened at that moment. read_station_logs joins
 * them: it lists, drops logs too old to matter, and hands the rest to the reader from the oldest
 * on.
 */
#include "logs/log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "logs/log_input.h"

namespace {

// One conversion's characters: from shortest to longest, each in the class.
struct run {
    // At least 1: matches_run tests a length only after taking a character.
    std::size_t shortest;
    std::size_t longest;
    bool (*admits)(char c);
};

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

bool digit_or_blank(char c)
{
    return digit(c) || c == ' ';
}

// ASCII letters only, whatever the locale: a month or day name with an accent or a dot does not
// fit.
bool letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool sign_or_digit(char c)
{
    return digit(c) || c == '+' || c == '-';
}

bool word_character(char c)
{
    return digit(c) || letter(c);
}

// What strftime writes for a conversion; anything unknown is taken as a short word.
run run_for(char conversion)
{
    switch (conversion) {
    case 'Y':
    case 'G':
        return {4, 4, digit};
    case 'm':
    case 'd':
    case 'H':
    case 'M':
    case 'S':
    case 'y':
    case 'C':
    case 'I':
    case 'U':
    case 'V':
    case 'W':
    case 'g':
        // Only the width and the class are checked, not the range: 99 fits %m.
        return {2, 2, digit};
    case 'e':
        // A day below 10 is padded with a blank, as in " 5".
        return {2, 2, digit_or_blank};
    case 'j':
        return {3, 3, digit};
    case 'u':
    case 'w':
        return {1, 1, digit};
    case 's':
        // Twenty characters are enough for any 64-bit count of seconds, which has at most 19
        // digits.
        return {1, 20, digit};
    case 'z':
        // A sign and four digits, as in +0130.
        return {5, 5, sign_or_digit};
    case 'a':
    case 'A':
    case 'b':
    case 'B':
    case 'h':
    case 'p':
    case 'Z':
        return {1, 32, letter};
    default:
        return {1, 32, word_character};
    }
}

// The shorthand conversions, written out.
std::string_view expansion_of(char conversion)
{
    // An empty result tells matches that the conversion is no shorthand. No expansion holds
    // another shorthand, so expanding ends after one step.
    switch (conversion) {
    case 'F':
        return "%Y-%m-%d";
    case 'T':
        return "%H:%M:%S";
    case 'R':
        return "%H:%M";
    case 'D':
        return "%m/%d/%y";
    default:
        return {};
    }
}

// Declared ahead because matches and matches_run call each other.
bool matches(std::string_view name, std::string_view pattern);

bool matches_run(std::string_view name, const run &r, std::string_view rest)
{
    // Tries the shortest run first and lengthens it until the rest of the pattern fits. For
    // "Dec21" against %b%d, "D" and "De" leave a rest that is not two digits; "Dec" leaves "21"
    // and matches. A character outside the class ends the search, as every longer run would
    // contain it.
    for (std::size_t length = 0; length < r.longest && length < name.size(); ++length) {
        if (!r.admits(name[length]))
            return false;
        if (length + 1 >= r.shortest && matches(name.substr(length + 1), rest))
            return true;
    }
    return false;
}

bool matches(std::string_view name, std::string_view pattern)
{
    // Name and pattern must end together: "a.csv.gz" does not fit "a.csv".
    if (pattern.empty())
        return name.empty();
    // A lone % at the pattern's end stands for itself.
    if (pattern[0] != '%' || pattern.size() < 2) {
        return !name.empty() && name[0] == pattern[0] && matches(name.substr(1), pattern.substr(1));
    }
    std::size_t at = 1;
    while (at < pattern.size() && std::strchr("EO_-0^#", pattern[at]) && at + 1 < pattern.size())
        ++at; // modifiers and flags: the conversion itself decides the characters
    const char conversion = pattern[at];
    const std::string_view rest = pattern.substr(at + 1);
    if (conversion == '%')
        return !name.empty() && name[0] == '%' && matches(name.substr(1), rest);
    const std::string_view expanded = expansion_of(conversion);
    // The joined string is a temporary that lives until the return is done, so the views into it
    // hold through the whole recursion.
    if (!expanded.empty())
        return matches(name, std::string(expanded) + std::string(rest));
    return matches_run(name, run_for(conversion), rest);
}

// Conversions in the directory are filled in with the local time of the call, so calls on either
// side of a period's change can give different directories. When the result does not fit the
// buffer, strftime gives 0 and the directory is used as written.
std::string directory_now(const std::string &directory)
{
    if (directory.find('%') == std::string::npos)
        return directory;
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char formatted[PATH_MAX];
    return std::strftime(formatted, sizeof formatted, directory.c_str(), &local) > 0 ? formatted : directory;
}

// Empty when the path cannot be resolved, for instance when a link points at nothing.
std::string canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

// A link is followed only to a file in the same directory, and that file is opened by its own
// name there, never through the link again.
descriptor open_link_inside(int directory_fd, const std::string &directory, std::string_view name)
{
    const std::string target = canonical(directory + "/" + std::string(name));
    // The directory is resolved too, as it may itself be reached through a link and the comparison
    // is of plain text.
    const std::string home = canonical(directory);
    const std::size_t slash = target.rfind('/');
    // For a file in the root the slash is at 0, and one character is kept so that its directory
    // reads "/" and not "".
    if (target.empty() || home.empty() || slash == std::string::npos ||
        target.substr(0, slash == 0 ? 1 : slash) != home)
        return descriptor();
    return descriptor(
        openat(directory_fd, target.c_str() + slash + 1, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

descriptor open_in(int directory_fd, const std::string &directory, std::string_view name, struct stat &status)
{
    const std::string wanted(name);
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the check of
    // the file's type below then refuses it. O_NOFOLLOW makes a link fail with ELOOP, which leads
    // to the link's own path.
    descriptor file(openat(directory_fd, wanted.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.is_open() && errno == ELOOP)
        file = open_link_inside(directory_fd, directory, name);
    // The status is taken from the open descriptor and not from the name, so it describes the very
    // file returned. It means nothing to the caller when the descriptor is closed.
    if (!file.is_open() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return descriptor();
    return file;
}

// A log last written before this much ahead of the day's UTC midnight cannot hold a line of it,
// in any zone.
constexpr std::time_t WIDEST_ZONE_SECONDS = 14 * 3600;
} // namespace

log_place log_place_of(const std::string &log_name)
{
    const std::size_t slash = log_name.rfind('/');
    // "logs/a-%F.csv" gives "logs" and "a-%F.csv"; "/a.csv" gives "/" and "a.csv".
    if (slash == std::string::npos)
        return {".", log_name};
    return {slash == 0 ? "/" : log_name.substr(0, slash), log_name.substr(slash + 1)};
}

bool log_name_matches(std::string_view name, std::string_view pattern)
{
    // The length 2 is given because the literal holds a NUL, which would otherwise end it after
    // the slash. A NUL in a name would cut it short at the open, and another name than the one
    // checked would be used.
    if (name.empty() || name.size() > NAME_MAX || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return false;
    return matches(name, pattern);
}

std::vector<listed_log> list_logs(const log_place &place)
{
    const std::string directory = directory_now(place.directory);
    std::vector<listed_log> logs;
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(opendir(directory.c_str()), closedir);
    if (!entries)
        return logs;
    while (const dirent *entry = readdir(entries.get())) {
        if (!log_name_matches(entry->d_name, place.pattern))
            continue;
        struct stat status;
        if (open_in(dirfd(entries.get()), directory, entry->d_name, status).is_open())
            logs.push_back({entry->d_name, static_cast<std::uint64_t>(status.st_size), status.st_mtime});
    }
    // Equal times fall back on the name, so the order is fixed, and reversing the list puts such
    // logs in rising order of name.
    std::sort(logs.begin(), logs.end(), [](const listed_log &a, const listed_log &b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
    });
    return logs;
}

descriptor open_log_for_reading(const log_place &place, std::string_view name, struct stat &status)
{
    if (!log_name_matches(name, place.pattern))
        return descriptor();
    const std::string directory = directory_now(place.directory);
    const descriptor directory_fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return directory_fd.is_open() ? open_in(directory_fd.get(), directory, name, status) : descriptor();
}

std::string read_station_logs(const log_place &logs, day_log &days, int first_day)
{
    // The cast comes before the product, which would overflow a 32-bit int from day 24856 on. For
    // day 20000 the limit is 1728000000 - 50400 = 1727949600.
    const std::time_t day_begins = static_cast<std::time_t>(first_day) * 86400 - WIDEST_ZONE_SECONDS;
    std::vector<listed_log> listed = list_logs(logs);
    // Oldest first: the order they were written in.
    std::reverse(listed.begin(), listed.end());
    log_reader reader(days);
    for (const listed_log &log : listed) {
        struct stat status;
        if (log.modified < day_begins)
            continue;
        // Opened by name again with the same checks; a log that has gone since the listing is
        // passed over without an error.
        descriptor file = open_log_for_reading(logs, log.name, status);
        if (file.is_open())
            reader.take(std::move(file), log.name);
    }
    return reader.read();
}
