/*
 * Turns the environment's values into a station_settings, or into one line that tells the user
 * what was refused. read_station_settings walks STATION_SETTINGS and hands each row's reader its
 * value, null when unset; the first non-empty answer ends the walk. The readers put a default in
 * place before they judge the value, so an unset variable still leaves a usable setting.
 * unknown_setting_lines goes the other way, from the names in the environment to the same table.
 * Values and names taken from the environment pass through printable before they enter a message.
 */
#include "app/settings.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "acquisition/printable.h"

namespace {

// Digits only: a sign, a space or an empty text is refused. A number out of range is still stored
// before false is returned, so a caller that passes its own setting must put the default back.
bool whole_number(const std::string &text, int lowest, int highest, int &number)
{
    // Six digits at most keep std::stoi from throwing on overflow. Leading zeros count too:
    // "000060" is 60, "0000060" is refused.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = std::stoi(text);
    return number >= lowest && number <= highest;
}

// The fewest letters to insert, delete or change to make one name the other.
std::size_t edit_distance(const std::string &a, const std::string &b)
{
    // One row stands for the whole table: after pass i, row[j] is the distance between the first i
    // letters of a and the first j letters of b. It starts at i = 0, where j letters have to be
    // inserted.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Kept before it is overwritten: the old row[j] is the diagonal neighbour of the next
            // column.
            const std::size_t above = row[j];
            // The cheapest of deleting a letter of a, inserting one of b, or changing one, which
            // is free when the letters agree. "ZOM" against "ZOOM" ends at 1, "LGO" against "LOG"
            // at 2, since a swap counts as two changes.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool is_setting(const std::string &name)
{
    return std::any_of(STATION_SETTINGS.begin(), STATION_SETTINGS.end(),
                       [&](const station_setting &setting) { return name == setting.name; });
}

std::string nearest_setting(const std::string &name)
{
    // Starts from the first row, so the table must not be empty. The strict comparison below keeps
    // the earlier row on a tie. VANTOR_ZOM is 2 away from VANTOR_LOG but 1 from VANTOR_ZOOM, which
    // is named.
    const char *nearest = STATION_SETTINGS.front().name;
    for (const station_setting &setting : STATION_SETTINGS)
        if (edit_distance(name, setting.name) < edit_distance(name, nearest))
            nearest = setting.name;
    return nearest;
}

} // namespace

std::vector<std::string> unknown_setting_lines(const char *const *environment)
{
    constexpr std::string_view PREFIX = "VANTOR_";
    std::vector<std::string> lines;
    for (const char *const *variable = environment; variable && *variable; ++variable) {
        const std::string_view entry = *variable;
        // Without a '=' find gives npos, and the whole entry is taken as the name.
        const std::string name(entry.substr(0, entry.find('=')));
        // The case of letters counts: vantor_log is passed over as somebody else's variable, while
        // VANTOR_log is reported.
        if (name.compare(0, PREFIX.size(), PREFIX) != 0 || is_setting(name))
            continue;
        lines.push_back("vantor: " + printable(name.c_str()) + " is not a setting (did you mean " +
                        nearest_setting(name) + "?)");
    }
    return lines;
}

std::string read_log_setting(const char *value, bool &log_at_start)
{
    // Set before the value is looked at, so that unset, "off" and a refused value all leave
    // logging off.
    log_at_start = false;
    if (!value || std::strcmp(value, "off") == 0)
        return "";
    if (std::strcmp(value, "on") == 0) {
        log_at_start = true;
        return "";
    }
    return "vantor: VANTOR_LOG=" + printable(value) + " is not understood (use VANTOR_LOG=on to log from the "
                                                      "start, or VANTOR_LOG=off)";
}

std::string read_snapshot_setting(const char *value, snapshot_setting &setting)
{
    setting = snapshot_setting{};
    if (!value)
        return "";
    const std::string text = value;
    // The first colon divides, so the path may hold colons of its own: "60:/a:b" gives 60 seconds
    // and the path "/a:b". Without a colon the whole text is the seconds and the default path
    // stays.
    const std::size_t colon = text.find(':');
    const std::string path = colon == std::string::npos ? setting.path : text.substr(colon + 1);
    int seconds = 0;
    // "60:" is refused for its empty path. Both parts are checked before either is stored, so a
    // refusal leaves snapshots off.
    if (!whole_number(text.substr(0, colon), 1, LONGEST_SNAPSHOT_SECONDS, seconds) || path.empty())
        return "vantor: VANTOR_SNAPSHOT=" + printable(text) +
               " is not understood (use VANTOR_SNAPSHOT=SECONDS[:PATH], SECONDS from 1 to 86400, e.g. "
               "VANTOR_SNAPSHOT=60:/var/www/html/sun.png)";
    setting.seconds = seconds;
    setting.path = path;
    return "";
}

namespace {

std::string interval_list()
{
    std::string list;
    // Starts at 1, as the search in read_interval_setting does: entry 0 is neither offered nor
    // accepted.
    for (int index = 1; index < INTERVAL_ENTRIES; ++index)
        list += (index > 1 ? ", " : "") + std::to_string(acquisition_interval[index]);
    return list;
}

// One of the words, or the refusal naming them all.
template <class Choice, std::size_t N>
std::string read_word(const char *name, const char *value, const std::pair<const char *, Choice> (&words)[N],
                      Choice &choice)
{
    // The first pair is the default, for an unset variable as well as after a refusal. Reordering
    // a caller's words therefore changes its default.
    choice = words[0].second;
    if (!value)
        return "";
    std::string known;
    for (const auto &word : words) {
        if (std::strcmp(value, word.first) == 0) {
            choice = word.second;
            return "";
        }
        // Gathered while searching, so the list is complete just when no word has matched:
        // "VANTOR_KEYS=all, VANTOR_KEYS=commands".
        known += std::string(known.empty() ? "" : ", ") + name + "=" + word.first;
    }
    return std::string("vantor: ") + name + "=" + printable(value) + " is not understood (use " + known + ")";
}

} // namespace

std::string read_interval_setting(const char *value, int &interval_index)
{
    interval_index = FIRST_INTERVAL_INDEX;
    if (!value)
        return "";
    int milliseconds = 0;
    // The table's last entry serves as the upper bound, so it must stay the largest. A number in
    // range that equals no entry drops out of the loop to the refusal.
    if (whole_number(value, 1, acquisition_interval[INTERVAL_ENTRIES - 1], milliseconds)) {
        for (int index = 1; index < INTERVAL_ENTRIES; ++index) {
            if (acquisition_interval[index] == milliseconds) {
                interval_index = index;
                return "";
            }
        }
    }
    return "vantor: VANTOR_INTERVAL=" + printable(value) + " is not understood (use milliseconds, one of " +
           interval_list() + ")";
}

std::string read_zoom_setting(const char *value, int &zoom)
{
    zoom = FIRST_VERTICAL_ZOOM;
    if (!value || whole_number(value, MIN_VERTICAL_ZOOM, MAX_VERTICAL_ZOOM, zoom))
        return "";
    // whole_number may have stored the refused number, 11 for instance, so the default is put
    // back.
    zoom = FIRST_VERTICAL_ZOOM;
    return "vantor: VANTOR_ZOOM=" + printable(value) + " is not understood (use a zoom from " +
           std::to_string(MIN_VERTICAL_ZOOM) + " to " + std::to_string(MAX_VERTICAL_ZOOM) + " pixels a reading)";
}

std::string read_keys_setting(const char *value, unused_keys &policy)
{
    static const std::pair<const char *, unused_keys> words[] = {{"all", unused_keys::end_station},
                                                                 {"commands", unused_keys::ignored}};
    return read_word("VANTOR_KEYS", value, words, policy);
}

std::string read_screen_setting(const char *value, screen_kind &kind)
{
    static const std::pair<const char *, screen_kind> words[] = {
        {"full", screen_kind::full}, {"window", screen_kind::window}, {"none", screen_kind::none}};
    return read_word("VANTOR_SCREEN", value, words, kind);
}

namespace {

// An address the web view can listen on: numeric, so that nothing is looked up at start-up.
bool listening_address(const std::string &text, std::string &address)
{
    // Room for the longer IPv6 form, which also holds an IPv4 one. Just inet_pton's verdict is
    // used; the address is passed on as text.
    unsigned char bytes[sizeof(in6_addr)];
    if (text == "localhost") {
        address = "127.0.0.1";
        return true;
    }
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        address = text;
        return true;
    }
    // The length test makes sure that something stands between the brackets. They are stripped for
    // the result: "[::]" gives "::".
    if (text.size() > 2 && text.front() == '[' && text.back() == ']' &&
        inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), bytes) == 1) {
        address = text.substr(1, text.size() - 2);
        return true;
    }
    return false;
}

} // namespace

std::string read_http_setting(const char *value, http_setting &setting)
{
    setting = http_setting{};
    if (!value)
        return "";
    const std::string text = value;
    // The last colon, because an IPv6 address has its own: "[::1]:8080" splits into "[::1]" and
    // "8080".
    const std::size_t colon = text.rfind(':');
    // A text ending in ']' is an address without a port. It is then tried whole as a port and
    // refused for not being digits.
    const bool address_given = colon != std::string::npos && text.back() != ']';
    const std::string port = address_given ? text.substr(colon + 1) : text;
    if (whole_number(port, 0, 65535, setting.port) &&
        (!address_given || listening_address(text.substr(0, colon), setting.address))) {
        setting.on = true;
        return "";
    }
    // "abc:8080" has stored its port before the address fails; nothing of a refused value may
    // remain.
    setting = http_setting{};
    return "vantor: VANTOR_HTTP=" + printable(text) +
           " is not understood (use VANTOR_HTTP=[ADDR:]PORT: VANTOR_HTTP=8080 for this computer alone, "
           "VANTOR_HTTP=0.0.0.0:8080 or VANTOR_HTTP=[::]:8080 for the local network)";
}

namespace {

// Why the path cannot be run as an alert program, "" when it can.
std::string unusable_program(const std::string &path)
{
    // stat follows symbolic links, so a link to an executable file is accepted.
    struct stat file;
    if (path.empty() || path.front() != '/')
        return "not an absolute path";
    if (stat(path.c_str(), &file) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    // Asked before the execute permission, which directories usually have as well.
    if (S_ISDIR(file.st_mode))
        return "a directory";
    if (!S_ISREG(file.st_mode))
        return "not a regular file";
    if (access(path.c_str(), X_OK) != 0)
        return "not executable";
    return "";
}

} // namespace

std::string read_alert_setting(const char *value, std::string &program)
{
    // Cleared first, so that unset and refused both mean no alerts.
    program.clear();
    if (!value)
        return "";
    const std::string reason = unusable_program(value);
    if (!reason.empty())
        return "vantor: VANTOR_ALERT=" + printable(value) + " is not usable (" + reason +
               "; use the absolute path of an executable program, e.g. VANTOR_ALERT=/usr/local/bin/vantor-alert)";
    program = value;
    return "";
}

// In --help's order. The source is checked as the converter is opened and the station's file as
// it is read: their rows only keep the text.
const std::vector<station_setting> STATION_SETTINGS = {
    {"VANTOR_SOURCE", "SOURCE",
     "parport[:DEV], ioport, serial:DEV[@BAUD][,OPTION]..., tcp:HOST:PORT[,OPTION]...,\n"
     "file:PATH or sim[:SEED]; OPTION: text, raw, mean, max=N or field=K; unset: the\n"
     "parallel port",
     [](const char *value, station_settings &settings) {
         // A std::string must not be made from a null pointer, hence the test for an unset
         // variable. The empty string returned says that the text was accepted.
         settings.source = value ? value : "";
         return std::string();
     }},
    {"VANTOR_LOG", "on|off", "log from the start (a log that cannot be opened is refused)",
     [](const char *value, station_settings &settings) { return read_log_setting(value, settings.log_at_start); }},
    {"VANTOR_SNAPSHOT", "S[:PATH]", "the screen as a PNG every S seconds (vantor.png)",
     [](const char *value, station_settings &settings) { return read_snapshot_setting(value, settings.snapshot); }},
    {"VANTOR_HTTP", "[ADDR:]PORT",
     "the web view: a live page, the readings as a stream, the logs\n"
     "(ADDR 127.0.0.1 unless given; 0.0.0.0 for the local network)",
     [](const char *value, station_settings &settings) { return read_http_setting(value, settings.http); }},
    {"VANTOR_INTERVAL", "MS",
     "the interval at start: 100, 250, 500, 1000, 2500, 5000, 10000, 15000,\n"
     "30000 or 64000 (500)",
     [](const char *value, station_settings &settings) {
         // The milliseconds in the help above are written by hand, while the refusal builds its
         // list from the table: a changed interval has to be changed in both places.
         return read_interval_setting(value, settings.interval_index);
     }},
    {"VANTOR_ZOOM", "N", "the chart's vertical zoom at start, 1 to 10 (2)",
     [](const char *value, station_settings &settings) { return read_zoom_setting(value, settings.zoom); }},
    {"VANTOR_KEYS", "all|commands", "all: a key that no command uses ends the station; commands: it is only said",
     [](const char *value, station_settings &settings) { return read_keys_setting(value, settings.unused); }},
    {"VANTOR_SCREEN", "full|window|none", "the whole screen, a window, or no X server at all (logging starts on)",
     [](const char *value, station_settings &settings) { return read_screen_setting(value, settings.screen); }},
    {"VANTOR_ALERT", "PROGRAM", "an absolute path, run with a JSON line for each burst and trouble",
     [](const char *value, station_settings &settings) { return read_alert_setting(value, settings.alert_program); }},
    {"VANTOR_STATION", "FILE", "the station's description (site, frequency, calibration): vantor-station(5)",
     [](const char *value, station_settings &settings) {
         settings.station_file = value ? value : "";
         return std::string();
     }},
};

std::string read_station_settings(const char *(*lookup)(const char *name), station_settings &settings)
{
    // On a refusal the rows before it have already been stored and those after it have not been
    // read.
    for (const station_setting &setting : STATION_SETTINGS) {
        if (std::string refusal = setting.read(lookup(setting.name), settings); !refusal.empty())
            return refusal;
    }
    // Has to follow the loop: the screen's row comes after the log's, and the log's reader sets
    // false when unset. The lookup tells unset from "off", which is respected.
    if (settings.screen == screen_kind::none && !lookup("VANTOR_LOG"))
        settings.log_at_start = true;
    return "";
}

// The pointer belongs to the environment and is not to be freed; the readers keep copies or parsed
// values, not the pointer.
const char *from_environment(const char *name)
{
    return std::getenv(name);
}
