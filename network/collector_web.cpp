/*
 * Serves the archive over HTTP: a table of stations and bursts, the same as JSON, a day's network
 * events, and day plots as PNG. Messages reach the pages through station_board, which keeps each
 * station's last status and archived files under its own mutex; requests run on the HTTP library's
 * threads and work on a copy of it. A request goes from answer to route, which picks a builder,
 * and comes back as a page_answer whose body is shared rather than copied. Plots and day events
 * read the logs themselves and take turns under one mutex. start_collector_web makes the server
 * and gives its owner the handle; the board and the watch are held by reference and must outlive
 * it.
 */
#include "network/collector_web.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "network/network_settings.h"
#include "logs/calendar.h"
#include "logs/day_log.h"
#include "logs/events_output.h"
#include "logs/log_input.h"
#include "plot/day_plot.h"
#include "sample/descriptor.h"
#include "sample/escape.h"
#include "sample/stamp_text.h"
#include "station/station_file.h"

using json = nlohmann::json;

namespace {

// Clients at once, and from one address: each has a thread while it is served.
constexpr unsigned MOST_CLIENTS = 32;
// A quarter of all the places, so it takes at least four addresses to fill the server.
constexpr unsigned MOST_CLIENTS_AN_ADDRESS = 8;
// A connection silent for this long is closed by the library, which frees its thread and its place
// among the clients.
constexpr unsigned IDLE_SECONDS = 15;
// A plot is drawn again at most this often, for this many station-days at once.
constexpr std::chrono::seconds PLOT_LIFE{60};
constexpr std::size_t PLOTS_KEPT = 32;
// Logs last written earlier than this before the day cannot hold a reading of it.
constexpr std::time_t WIDEST_ZONE_SECONDS = 2 * 86400;

// The body is shared and const: a kept plot can be sent to several clients from their own threads
// without copying the image, and it lives until the last of them is done with it.
struct page_answer {
    unsigned status;
    std::string type;
    std::shared_ptr<const std::string> body;
};

page_answer text(unsigned status, const std::string &words)
{
    return {status, "text/plain; charset=utf-8", std::make_shared<const std::string>(words + "\n")};
}

// "2026-12-25T10:15:03.27+01:00" as the instant it names; false when it is not one.
bool instant_of(const std::string &iso, double &seconds)
{
    // Zeroed first, since strptime sets just the fields its format names.
    std::tm calendar{};
    const char *rest = strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &calendar);
    if (!rest)
        return false;
    // The fraction is read as a whole number of hundredths: ".27" gives 27, added below as 0.27.
    // Without a point it stays 0.
    int hundredths = 0;
    if (*rest == '.') {
        const char *end = iso.c_str() + iso.size();
        const auto [stop, error] = std::from_chars(rest + 1, end, hundredths);
        if (error != std::errc())
            return false;
        rest = stop;
    }
    if (!strptime(rest, "%z", &calendar))
        return false;
    // Taken out before timegm, which normalises the structure and resets its offset. timegm reads
    // the clock fields as UTC, so the offset is then subtracted: 10:15:03 at +01:00 becomes
    // 09:15:03 UTC.
    const long offset = calendar.tm_gmtoff;
    seconds = static_cast<double>(timegm(&calendar) - offset) + hundredths / 100.0;
    return true;
}

// The stations the archive holds a folder of, besides those seen in this run.
std::vector<std::string> archived_stations(const std::string &directory)
{
    // A directory that cannot be opened gives an empty list, not an error. The type is that of the
    // entry itself, so a symbolic link to a folder is not counted, and a folder whose name fails
    // safe_indicator is passed over, as these names go into paths and links.
    std::vector<std::string> found;
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(opendir(directory.c_str()), closedir);
    if (!entries)
        return found;
    while (const dirent *entry = readdir(entries.get())) {
        if (entry->d_type == DT_DIR && safe_indicator(entry->d_name))
            found.emplace_back(entry->d_name);
    }
    return found;
}

// What the archive's station.toml says of the station: its name, site and frequency.
void add_description(const std::string &folder, json &out)
{
    // An empty answer from read_station_file means success. On anything else the station is left
    // as it was, and the pages show blanks for what the description would have given.
    station_description described;
    if (!read_station_file(folder + "/station.toml", described).empty())
        return;
    if (!described.name.empty())
        out["name"] = described.name;
    if (described.site)
        out["site"] = {{"latitude", described.site->latitude}, {"longitude", described.site->longitude},
                       {"altitude", described.site->altitude}};
    if (described.frequency_ghz)
        out["frequency_ghz"] = *described.frequency_ghz;
}

// Builds one station's entry from its last status payload, which is whatever text arrived: each
// field is checked for its type before it is copied, and one that fails is left out. "indicator",
// "state", "archived" and "plot" are set in every case, and the page relies on that.
json station_json(const std::string &indicator, const station_board::station &seen, double now, int today)
{
    json out = {{"indicator", indicator}, {"state", "unknown"}};
    // With exceptions turned off, a payload that is no JSON gives a discarded value, which is no
    // object, so the state stays "unknown".
    const json status = json::parse(seen.status, nullptr, false);
    if (status.is_object()) {
        for (const char *field : {"state", "reason", "log"})
            if (status.contains(field) && status[field].is_string())
                out[field] = status[field];
        out["status_age"] = now - static_cast<double>(seen.status_received);
        // Both arms of the choice yield a temporary json, whose life the reference extends; an
        // absent field becomes null and fails the checks below.
        const json &newest = status.contains("newest") ? status["newest"] : json();
        double taken = 0;
        // The time has to parse as well: a reading whose age cannot be told is not shown at all,
        // and its sfu value goes with it.
        if (newest.is_object() && newest.contains("time") && newest["time"].is_string() &&
            newest.contains("flux") && newest["flux"].is_number() && instant_of(newest["time"], taken)) {
            out["newest"] = {{"time", newest["time"]}, {"flux", newest["flux"]}};
            if (status.contains("newest_sfu") && status["newest_sfu"].is_number())
                out["newest"]["sfu"] = status["newest_sfu"];
            // A station whose clock runs ahead would give a negative age; three seconds ahead is
            // shown as 0.
            out["age"] = std::max(0.0, now - taken);
        }
    }
    // Made an array from the start, so that a station without files is written as [] and not as
    // null.
    json files = json::array();
    for (const archived_file &file : seen.files)
        files.push_back({{"file", file.file}, {"whole", file.whole}, {"received", file.received}});
    out["archived"] = files;
    // Given whether or not there are readings today; following it without any leads to the "no
    // readings" answer of collector_web::plot.
    out["plot"] = "/plot/" + indicator + "/" + date_text(today) + ".png";
    return out;
}

// The unit changes at two minutes and at two hours, so that the number stays small but still tells
// something: 90 gives "90 s", 600 gives "10 min", 9000 gives "2.5 h". No newest reading, no words.
std::string age_words(const json &station)
{
    if (!station.contains("age"))
        return "";
    const auto seconds = station["age"].get<double>();
    char words[32];
    if (seconds < 120)
        std::snprintf(words, sizeof words, "%.0f s", seconds);
    else if (seconds < 7200)
        std::snprintf(words, sizeof words, "%.0f min", seconds / 60);
    else
        std::snprintf(words, sizeof words, "%.1f h", seconds / 3600);
    return words;
}

// add_description sets the site's coordinates together, so finding "site" is enough to read both.
// Two decimals of a degree are about a kilometre of latitude.
std::string site_words(const json &station)
{
    if (!station.contains("site"))
        return "";
    char words[64];
    std::snprintf(words, sizeof words, "%.2f, %.2f", station["site"]["latitude"].get<double>(),
                  station["site"]["longitude"].get<double>());
    return words;
}

// The newest reading in the station's unit: sfu where its day is calibrated.
std::string newest_words(const json &station)
{
    if (!station.contains("newest"))
        return "";
    // station_json has checked that flux is a number; dump writes it in JSON form, so a whole
    // number gets no decimals added.
    const json &newest = station["newest"];
    char words[32];
    if (newest.contains("sfu"))
        std::snprintf(words, sizeof words, "%.1f sfu", newest["sfu"].get<double>());
    else
        std::snprintf(words, sizeof words, "%s adu", newest["flux"].dump().c_str());
    return words;
}

// Each event becomes a row of five cells, which the colspan of the empty table's row has to match.
// The status is also the row's class, with hyphens for its spaces, because a space in a class
// attribute would make two classes of it.
std::string events_rows(const std::vector<network_event> &events)
{
    std::string rows;
    for (const network_event &event : events) {
        std::string stations;
        for (const station_sighting &seen : event.stations)
            stations += (stations.empty() ? "" : ", ") + html_escape(seen.indicator);
        const std::string status = status_name(event.status);
        std::string class_name = status;
        std::replace(class_name.begin(), class_name.end(), ' ', '-');
        rows += "<tr class=\"" + class_name + "\"><td>" + iso_time_of_centiseconds(event.event.begin) + "</td><td>" +
                iso_time_of_centiseconds(event.event.peak_time) + "</td><td>" + iso_time_of_centiseconds(event.event.end) +
                "</td><td>" + status + "</td><td>" + stations + "</td></tr>\n";
    }
    if (events.empty())
        rows = "<tr><td colspan=\"5\">No burst in the archive's latest days.</td></tr>\n";
    return rows;
}

// Lays out the entries of stations_json. Fields that station_json may leave out are tested before
// they are read, since a missing key must not be looked up in a const json. Texts from stations
// and from station.toml pass through html_escape before they enter the markup. The colspan of the
// empty row matches the eight headings.
std::string stations_page(const json &stations, const std::vector<network_event> &events)
{
    std::string rows;
    for (const json &station : stations) {
        const std::string indicator = station["indicator"];
        // The reason is added to the shown text alone; the cell's class is taken from the bare
        // state, which the style's .offline, .stopped and .paused select on.
        std::string state = station["state"];
        if (station.contains("reason"))
            state += ": " + station["reason"].get<std::string>();
        const std::string time = station.contains("newest") ? station["newest"]["time"].get<std::string>() : "";
        const std::string name = station.contains("name") ? station["name"].get<std::string>() : "";
        const std::string frequency =
            station.contains("frequency_ghz") ? station["frequency_ghz"].dump() + " GHz" : std::string();
        rows += "<tr><td>" + html_escape(name) + "</td><td>" + html_escape(indicator) + "</td><td>" + site_words(station) +
                "</td><td>" + frequency + "</td><td class=\"" + html_escape(station["state"].get<std::string>()) + "\">" +
                html_escape(state) + "</td><td title=\"" + html_escape(time) + "\">" + html_escape(newest_words(station)) + "</td><td>" +
                age_words(station) + "</td><td><a href=\"" + html_escape(station["plot"].get<std::string>()) +
                "\">today</a></td></tr>\n";
    }
    if (stations.empty())
        rows = "<tr><td colspan=\"8\">No station has published yet.</td></tr>\n";
    // The style is inline, which the Content-Security-Policy header set in answer allows; a script
    // or a style sheet from elsewhere would be blocked by it.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta http-equiv=\"refresh\" content=\"10\"><title>vantor: the stations</title>"
           "<link rel=\"icon\" href=\"data:,\"><style>body{font-family:sans-serif}td,th{padding:.2em .8em;"
           "text-align:left}.offline,.stopped{color:#a00}.paused{color:#a60}</style></head><body><main>"
           "<h1>The stations</h1><p><a href=\"/stations.json\">as JSON</a></p>\n<table id=\"stations\"><thead><tr>"
           "<th>name</th><th>station</th><th>site</th><th>frequency</th>"
           "<th>state</th><th>newest reading</th><th>its age</th><th>plot</th></tr></thead><tbody>\n" +
           rows + "</tbody></table>\n<h2>The network's bursts</h2><p><a href=\"/events.json\">as JSON</a></p>\n"
           "<table id=\"events\"><thead><tr><th>begin</th><th>peak</th><th>end</th><th>status</th><th>seen by</th></tr>"
           "</thead><tbody>\n" + events_rows(events) + "</tbody></table></main></body></html>\n";
}

// Hands a log's lines to the days, a block at a time, never more than the file held when opened.
// A gap in an archived file (a message that never came) reads as NULs, which no log line holds:
// the line they cut is no log line, and the next begins after them. The holes of a sparse file
// are passed over unread, so that a file costs what it holds, not its length; a line longer than
// LONGEST_LINE is no log line either, and is never kept whole.
void hand_archived_lines(int fd, std::uint64_t size, day_log &days)
{
    // The buffer has room for the longest line carried over plus a full block. kept never exceeds
    // LONGEST_LINE, as a longer remainder is dropped below, so the read after it always fits.
    constexpr std::size_t BLOCK = 1 << 20;
    std::string buffer(LONGEST_LINE + BLOCK, '\0');
    std::size_t kept = 0; // a line begun in the block before, at the buffer's start
    bool cut = false;     // the line under way is no log line
    for (std::uint64_t at = 0; at < size;) {
        off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            return; // nothing but a hole left
        if (data < 0)
            data = static_cast<off_t>(at); // a file system that cannot tell: all of it is read
        // A hole lies between here and the next data. A line begun before it can't be finished, so
        // what was kept is dropped and the line marked as cut; if nothing was kept, the mark stays
        // as it was.
        if (static_cast<std::uint64_t>(data) > at) {
            cut = cut || kept > 0;
            kept = 0;
            at = static_cast<std::uint64_t>(data);
        }
        // Read behind the kept start of the line, so that a line spanning two blocks lies whole in
        // the buffer. An error, or a file that has become shorter, ends the log here; the lines
        // already handed over stand.
        const ssize_t got = pread(fd, buffer.data() + kept, std::min<std::uint64_t>(BLOCK, size - at),
                                  static_cast<off_t>(at));
        if (got <= 0)
            return;
        at += static_cast<std::uint64_t>(got);
        const std::string_view text(buffer.data(), kept + static_cast<std::size_t>(got));
        std::size_t start = 0;
        // The length 2 is needed: built from the literal alone, the view would end at the NUL and
        // find newlines only.
        for (std::size_t end; (end = text.find_first_of(std::string_view("\n\0", 2), start)) != std::string_view::npos;) {
            // A newline always ends a line; a NUL does so only if a line was under way. A cut line
            // is handed over as an empty one. From "abc", three NULs, "def" and a newline come an
            // empty line for the cut "abc" and then "def".
            if (text[end] == '\n' || cut || end > start)
                days.add_line(cut || text[end] == '\0' ? std::string_view() : text.substr(start, end - start));
            cut = false;
            // The whole run of NULs is stepped over at once. If it reaches the end of the block
            // nothing is kept, and NULs at the start of the next block add no further line.
            start = text[end] == '\n' ? end + 1 : text.find_first_not_of('\0', end);
            if (start == std::string_view::npos)
                start = text.size();
        }
        // Once the unfinished line is too long its bytes are dropped, and the mark carries over
        // until its newline or a NUL comes; that end then yields one empty line.
        cut = cut || text.size() - start > LONGEST_LINE;
        kept = cut ? 0 : text.size() - start;
        // The remainder moves to the front for the next read to follow it; memmove, since the two
        // ranges can overlap.
        std::memmove(buffer.data(), buffer.data() + start, kept);
    }
    // A last line without its end is left: the station may be writing it.
}

// Every log of the station's folder that can hold the day.
std::vector<logged_day> archived_day(const std::string &folder, int day)
{
    day_log days(day_selection{day, day, 0});
    // O_NOFOLLOW refuses a station folder that is itself a symbolic link. The logs are opened
    // relative to this descriptor, so they come from the folder that is listed even if its path is
    // renamed meanwhile.
    const descriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // closedir also closes the descriptor given to fdopendir, so it gets a duplicate and the
    // original stays open for openat.
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(directory.is_open() ? fdopendir(dup(directory.get())) : nullptr,
                                                       closedir);
    if (!entries)
        return {};
    // Days are counted from 1970-01-01: day 20000 begins at 1728000000, and logs last written
    // before 1727827200, two days earlier, are skipped unread.
    const std::time_t day_begins = static_cast<std::time_t>(day) * 86400 - WIDEST_ZONE_SECONDS;
    while (const dirent *entry = readdir(entries.get())) {
        if (!archived_log_name(entry->d_name))
            continue;
        // O_NONBLOCK keeps the open from waiting when the name is a pipe without a writer. The
        // checks then use fstat on the opened file, not its name, so that what is checked is what
        // is read.
        const descriptor log(openat(directory.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status;
        if (!log.is_open() || fstat(log.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_mtime < day_begins)
            continue;
        // Taken once, as the station's log may grow during the read. st_blocks counts units of 512
        // bytes: a sparse log 1 GiB long with 2048 blocks is announced as 1 MiB.
        const auto size = static_cast<std::uint64_t>(status.st_size);
        // What the disk holds of it, for the day's readings to be allocated once.
        days.begin_log(static_cast<std::size_t>(std::min(size, static_cast<std::uint64_t>(status.st_blocks) * 512)));
        hand_archived_lines(log.get(), size, days);
        days.end_log();
    }
    return days.days();
}

} // namespace

// The payload is stored unparsed and replaces the one before; station_json makes sense of it at
// each request. A station not seen before gets its entry here.
void station_board::take_status(const std::string &indicator, std::string payload, std::time_t now)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    station &seen = stations_[indicator];
    seen.status = std::move(payload);
    seen.status_received = now;
}

// The list replaces the earlier one whole, so the caller must pass all the files it wants shown.
// The station's status is not touched.
void station_board::take_archived(const std::string &indicator, const std::vector<archived_file> &files)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    stations_[indicator].files = files;
}

// The copy is made under the lock, and the pages are built from it afterwards, so a slow request
// doesn't hold up the messages coming in.
std::map<std::string, station_board::station> station_board::stations() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stations_;
}

// Returns "" on success, else the words to show the user. The last colon parts address and port,
// so "[::]:8080" gives "::" and 8080, while "8080" alone means 127.0.0.1. A value ending in "]"
// has no port and is refused. Port 0 is allowed and leaves the choice to the system. address
// changes on success only, but port may already be written when the value is refused.
std::string read_collector_http(const std::string &value, std::string &address, int &port)
{
    const std::size_t colon = value.rfind(':');
    const bool address_given = colon != std::string::npos && value.back() != ']';
    std::string host = address_given ? value.substr(0, colon) : "127.0.0.1";
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string digits = address_given ? value.substr(colon + 1) : value;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Room for an IPv6 address, so enough for either family; the bytes are not used, just whether
    // the text is a numeric address.
    unsigned char bytes[sizeof(in6_addr)];
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535 ||
        (inet_pton(AF_INET, host.c_str(), bytes) != 1 && inet_pton(AF_INET6, host.c_str(), bytes) != 1))
        return "VANTOR_HTTP=" + value + " is not understood (use VANTOR_HTTP=[ADDR:]PORT: 8080 for this computer "
               "alone, 0.0.0.0:8080 or [::]:8080 for the network)";
    address = host;
    return "";
}

// The daemon's threads hold a plain pointer to this object, so it must stay where it is from start
// until the daemon has stopped.
class collector_web {
public:
    collector_web(std::string directory, const station_board &board, const network_watch &watch)
        : directory_(std::move(directory)), board_(board), watch_(watch)
    {
    }
    // Stopping waits for the connection threads to end. It happens in the body, before the members
    // are destroyed, so no request still uses the plots or the mutex when they go. The pointer is
    // null if the daemon did not start.
    ~collector_web()
    {
        if (daemon_)
            MHD_stop_daemon(daemon_);
    }
    collector_web(const collector_web &) = delete;
    collector_web &operator=(const collector_web &) = delete;

    std::string start(const std::string &address, int port);
    int port() const { return port_; }

private:
    static MHD_Result answer(void *self, MHD_Connection *connection, const char *url, const char *method,
                             const char *, const char *, std::size_t *, void **);
    page_answer route(const std::string &url);
    json stations_json();
    page_answer day_events(const std::string &date);
    page_answer plot(const std::string &indicator, const std::string &date);

    // Any answer can be kept, a "not found" as well as an image. The steady clock keeps its age
    // right when the system's time is set.
    struct kept_plot {
        page_answer answer;
        std::chrono::steady_clock::time_point made;
    };

    const std::string directory_;
    const station_board &board_;
    const network_watch &watch_;
    MHD_Daemon *daemon_ = nullptr;
    int port_ = 0;
    // Guards plots_, and is also held by day_events while it reads the archive.
    std::mutex plots_mutex_; // one plot drawn at a time
    std::map<std::pair<std::string, int>, kept_plot> plots_;
};

// Returns "" once the server listens, else the reason. bound points into the local addresses,
// which is enough because the library needs them just during the start call.
std::string collector_web::start(const std::string &address, int port)
{
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr *bound = nullptr;
    // Each connection gets a thread, so a plot being drawn does not stop the other pages from
    // being served.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        bound = reinterpret_cast<const sockaddr *>(&v4);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        bound = reinterpret_cast<const sockaddr *>(&v6);
        // Dual stack lets a server on :: take IPv4 clients too.
        flags |= MHD_USE_IPv6 | MHD_USE_DUAL_STACK;
    } else {
        return "not a numeric address";
    }
    // The options are variadic, so no type is converted: the limits must be unsigned int, as the
    // library reads them, and the list must close with MHD_OPTION_END.
    daemon_ = MHD_start_daemon(flags, static_cast<std::uint16_t>(port), nullptr, nullptr, answer, this,
                               MHD_OPTION_SOCK_ADDR, bound, MHD_OPTION_CONNECTION_LIMIT, MOST_CLIENTS,
                               MHD_OPTION_PER_IP_CONNECTION_LIMIT, MOST_CLIENTS_AN_ADDRESS,
                               MHD_OPTION_CONNECTION_TIMEOUT, IDLE_SECONDS, MHD_OPTION_END);
    if (!daemon_)
        return std::strerror(errno);
    // Asked of the library, because with port 0 the system has picked one. If this fails the
    // daemon is already running, and the destructor stops it.
    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    if (!info)
        return "no port bound";
    port_ = info->port;
    return "";
}

MHD_Result collector_web::answer(void *self, MHD_Connection *connection, const char *url, const char *method,
                                 const char *, const char *, std::size_t *upload_size, void **request)
{
    // The headers first; the answer on the second call, once no body can follow.
    if (!*request) {
        *request = connection;
        // The mark is any non-null pointer; nothing is allocated for it, so nothing has to be
        // freed when the request ends.
        return MHD_YES;
    }
    page_answer made = std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0
                           ? text(MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD")
                       : *upload_size ? text(MHD_HTTP_BAD_REQUEST, "no body is taken")
                                      : static_cast<collector_web *>(self)->route(url);
    // The response gets its own heap-held share of the body, since the library may still be
    // sending after this method returns and after plots_ has been emptied. The callback deletes
    // that share once the response is finished.
    auto *body = new std::shared_ptr<const std::string>(made.body);
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        (*body)->size(), const_cast<char *>((*body)->data()),
        [](void *kept) { delete static_cast<std::shared_ptr<const std::string> *>(kept); }, body);
    if (!response) {
        // Without a response there is no callback to run, so the share is released here.
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, made.type.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'");
    const MHD_Result queued = MHD_queue_response(connection, made.status, response);
    // Gives up this method's reference; a queued response is kept by the library until it has been
    // sent.
    MHD_destroy_response(response);
    return queued;
}

// Joins the stations heard in this run with those that have just a folder. try_emplace leaves a
// station already heard with its status. The map gives them in the order of their indicators, and
// station.toml is read at each request, so a change to it shows on the next page.
json collector_web::stations_json()
{
    std::map<std::string, station_board::station> seen = board_.stations();
    for (const std::string &indicator : archived_stations(directory_))
        seen.try_emplace(indicator);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    json stations = json::array();
    for (const auto &[indicator, station] : seen) {
        stations.push_back(station_json(indicator, station, now, local_today()));
        add_description(directory_ + "/" + indicator, stations.back());
    }
    return stations;
}

page_answer collector_web::route(const std::string &url)
{
    if (url == "/")
        return {MHD_HTTP_OK, "text/html; charset=utf-8",
                std::make_shared<const std::string>(stations_page(stations_json(), watch_.events()))};
    if (url == "/events.json")
        return {MHD_HTTP_OK, "application/json", std::make_shared<const std::string>(network_events_json(watch_.events()))};
    constexpr std::string_view EVENTS = "/events/";
    constexpr std::string_view JSON = ".json";
    // The length test keeps prefix and suffix from overlapping and the date from being empty:
    // "/events/2026-12-25.json" has 23 characters, less 8 and 5 leaves the 10 of the date.
    if (url.rfind(EVENTS, 0) == 0 && url.size() > EVENTS.size() + JSON.size() &&
        url.compare(url.size() - JSON.size(), JSON.size(), JSON) == 0)
        return day_events(url.substr(EVENTS.size(), url.size() - EVENTS.size() - JSON.size()));
    if (url == "/stations.json")
        return {MHD_HTTP_OK, "application/json", std::make_shared<const std::string>(stations_json().dump(1) + "\n")};
    constexpr std::string_view PLOTS = "/plot/";
    constexpr std::string_view PNG = ".png";
    const std::size_t slash = url.find('/', PLOTS.size());
    // The length test keeps the date's length from wrapping below zero. In
    // "/plot/ABC/2026-12-25.png" the slash is at 9 and the size is 24, which gives "ABC" and 24 -
    // 9 - 1 - 4 = 10 characters of date. What the two parts hold is checked in plot.
    if (url.rfind(PLOTS, 0) == 0 && slash != std::string::npos && url.size() > slash + PNG.size() &&
        url.compare(url.size() - PNG.size(), PNG.size(), PNG) == 0)
        return plot(url.substr(PLOTS.size(), slash - PLOTS.size()),
                    url.substr(slash + 1, url.size() - slash - 1 - PNG.size()));
    return text(MHD_HTTP_NOT_FOUND, "no such page: / and /stations.json, /events.json, /events/YYYY-MM-DD.json, "
                                    "/plot/STATION/YYYY-MM-DD.png");
}

// The network's events begun on a day, read from the archive at the request: one at a time.
page_answer collector_web::day_events(const std::string &date)
{
    int day = 0;
    if (!parse_date(date, day))
        return text(MHD_HTTP_NOT_FOUND, "a day's network events are /events/YYYY-MM-DD.json");
    // The plots' mutex, so that a request for events and one for a plot do not read the logs at
    // the same time. The result is not kept: the same day asked for again is read again.
    const std::lock_guard<std::mutex> lock(plots_mutex_);
    return {MHD_HTTP_OK, "application/json", std::make_shared<const std::string>(network_events_json(
                                                 network_events_of(directory_, day_selection{day, day, 0}, network_matching{})))};
}

// Only a checked indicator and a date make the path read.
page_answer collector_web::plot(const std::string &indicator, const std::string &date)
{
    int day = 0;
    if (!safe_indicator(indicator) || !parse_date(date, day))
        return text(MHD_HTTP_NOT_FOUND, "a plot is /plot/STATION/YYYY-MM-DD.png");
    // Held from the lookup to the end of the drawing: of two clients asking for the same new plot
    // at once, the second waits and then finds it kept.
    const std::lock_guard<std::mutex> lock(plots_mutex_);
    // Taken before the logs are read and stored as the plot's time, so the minute counts from the
    // data's state and not from the end of the drawing.
    const auto now = std::chrono::steady_clock::now();
    const auto key = std::make_pair(indicator, day);
    if (const auto kept = plots_.find(key); kept != plots_.end() && now - kept->second.made < PLOT_LIFE)
        return kept->second.answer;
    std::vector<logged_day> found = archived_day(directory_ + "/" + indicator, day);
    // Stands unless readings are found. It is kept like a plot, so a day without readings is not
    // searched for again within the minute; the same goes for a drawing that failed.
    page_answer made = text(MHD_HTTP_NOT_FOUND, "no readings of " + date_text(day) + " from " + indicator);
    if (!found.empty() && !found.front().readings.empty()) {
        const plot_request request{"vantor solar flux: " + indicator, "the station's time", 0, false, {}, false};
        const std::string png = draw_days(std::move(found), request);
        made = png.empty() ? text(MHD_HTTP_INTERNAL_SERVER_ERROR, "the plot could not be drawn")
                           : page_answer{MHD_HTTP_OK, "image/png", std::make_shared<const std::string>(png)};
    }
    // The map is emptied whole instead of seeking out the oldest, which bounds its memory at the
    // cost of some redrawing. Answers still being sent keep their own share of the image.
    if (plots_.size() >= PLOTS_KEPT)
        plots_.clear();
    plots_[key] = {made, now};
    return made;
}

// The deletion has to stand where collector_web is a complete class, or its destructor, and with
// it the daemon's stop, would not be run properly.
void collector_web_deleter::operator()(collector_web *web) const
{
    delete web;
}

// On success port becomes the one really bound, which matters when 0 was asked for, and reason is
// empty. On failure the handle is empty, reason says why and port is unchanged.
running_web start_collector_web(const std::string &address, int &port, const std::string &directory,
                                const station_board &board, const network_watch &watch, std::string &reason)
{
    running_web web(new collector_web(directory, board, watch));
    reason = web->start(address, port);
    if (!reason.empty())
        web.reset();
    else
        port = web->port();
    return web;
}
