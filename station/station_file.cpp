/*
 * Reads a station's TOML file into a station_description, and writes a description back as TOML.
 * describe pairs each key's name with a check; check_keys runs the parsed file through these
 * pairs, and a check either stores its value or records why not in the shared checking context.
 * Rules that join several keys are tested after those keys are stored. Reading from a file, from a
 * text or with an addition all end in describe, so the same rules hold for each.
 */
#include "station/station_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>

#include <toml++/toml.h>

#include "sample/descriptor.h"

namespace {

// A description is a few hundred bytes; anything this large is not one.
constexpr off_t LARGEST_FILE = 1 << 20;
// A FITS header's string value holds at most 68 characters.
constexpr std::size_t LONGEST_NAME = 68;

// What is being checked, for the message that refuses it.
struct checking {
    // A reference, so the path must outlive the context.
    const std::string &path;
    std::string wrong;

    // Records the first fault only: one line says one thing.
    bool refuse(const toml::node &node, const std::string &key, const std::string &why)
    {
        if (wrong.empty())
            wrong = path + ":" + std::to_string(node.source().begin.line) + ": " + key + ": " + why;
        // Always false, so a check can record its fault and fail in one return.
        return false;
    }
};

using key_check = std::function<bool(checking &, const toml::node &, const std::string &key)>;

// A key's name and the check that stores its value. The checks made here keep references to the
// variables they fill, so a list of them must not be used after those are gone.
struct known_key {
    const char *name;
    key_check check;
};

// Walks the keys that the file holds, not those it could hold: a key left out raises no fault here
// and its variable keeps its default. Keys that must be present need a test of their own, as in
// check_calibration. The prefix gives nested keys their full name in messages, such as
// antenna.mount.
bool check_keys(checking &context, const toml::table &table, const std::string &prefix,
                const std::vector<known_key> &known)
{
    for (const auto &[name, node] : table) {
        const std::string key = prefix + std::string(name.str());
        const auto found = std::find_if(known.begin(), known.end(),
                                        [&](const known_key &entry) { return name.str() == entry.name; });
        // An unknown key is refused, so a misspelt one is told to the user rather than leaving a
        // default in force unnoticed.
        if (found == known.end())
            return context.refuse(node, key, "not a key of the station's file; see vantor-station(5) for the keys");
        if (!found->check(context, node, key))
            return false;
    }
    return true;
}

// A number in [low, high] (an integer is taken as well as a float).
key_check number_into(double &into, double low, double high, const char *what)
{
    // Only the target is held by reference; the limits are copied. The pointer what must stay
    // valid until the check runs, as the string literals passed in describe do.
    return [&into, low, high, what](checking &context, const toml::node &node, const std::string &key) {
        const std::optional<double> value = node.is_number() ? node.value<double>() : std::nullopt;
        // Asks whether the value is not inside the range, rather than whether it is outside: TOML
        // allows nan, which fails both comparisons and is so refused. Both limits are themselves
        // allowed.
        if (!value || !(*value >= low && *value <= high)) {
            char range[96];
            std::snprintf(range, sizeof range, "%g to %g", low, high);
            return context.refuse(node, key, std::string("give ") + what + ", a number from " + range);
        }
        into = *value;
        return true;
    };
}

key_check optional_number_into(std::optional<double> &into, double low, double high, const char *what)
{
    return [&into, low, high, what](checking &context, const toml::node &node, const std::string &key) {
        // A plain double takes the value first, so the optional stays unset when the number is
        // refused.
        double value = 0;
        if (!number_into(value, low, high, what)(context, node, key))
            return false;
        into = value;
        return true;
    };
}

key_check whole_number_into(int &into, int low, int high, const char *what)
{
    return [&into, low, high, what](checking &context, const toml::node &node, const std::string &key) {
        // Only a TOML integer will do: 30 is taken, 30.0 is refused.
        const std::optional<std::int64_t> value = node.is_integer() ? node.value<std::int64_t>() : std::nullopt;
        if (!value || *value < low || *value > high)
            return context.refuse(node, key, std::string("give ") + what + ", a whole number from " +
                                                 std::to_string(low) + " to " + std::to_string(high));
        // Nothing is lost in the cast, as the value lies between two ints.
        into = static_cast<int>(*value);
        return true;
    };
}

// Takes any string, an empty one included; what it says is not checked here.
key_check string_into(std::string &into)
{
    return [&into](checking &context, const toml::node &node, const std::string &key) {
        if (!node.is_string())
            return context.refuse(node, key, "give a string in quotes");
        into = *node.value<std::string>();
        return true;
    };
}

// The bytes of an accented letter in UTF-8 fall outside this range whether char is signed or not,
// so such a letter fails. An empty text passes, which is why name_into tests for that itself.
bool printable_ascii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// The telescope's name goes into FITS headers, which hold printable ASCII only.
key_check name_into(std::string &into)
{
    return [&into](checking &context, const toml::node &node, const std::string &key) {
        const std::optional<std::string> text = node.value<std::string>();
        // The type is tested first: for a node that is no string, the tests that look into text
        // are not reached. The size counts bytes, which are characters here since only ASCII gets
        // through.
        if (!node.is_string() || text->empty() || text->size() > LONGEST_NAME || !printable_ascii(*text))
            return context.refuse(node, key, "give the station's name in quotes, 1 to 68 printable ASCII characters");
        into = *text;
        return true;
    };
}

// True for AB12; false for ab12, for ABCDEF and for an empty code. The cast to unsigned char is
// needed because isupper and isdigit are undefined for negative values other than EOF.
bool is_indicator(const std::string &code)
{
    return !code.empty() && code.size() <= 5 && std::all_of(code.begin(), code.end(), [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
    });
}

key_check indicator_into(std::string &into)
{
    return [&into](checking &context, const toml::node &node, const std::string &key) {
        const std::optional<std::string> text = node.value<std::string>();
        if (!node.is_string() || !is_indicator(*text))
            return context.refuse(node, key, "give the report's station indicator in quotes, 1 to 5 capital letters "
                                             "or digits");
        into = *text;
        return true;
    };
}

// The words must match exactly, so "Log" is refused.
key_check detector_into(detector_kind &into)
{
    return [&into](checking &context, const toml::node &node, const std::string &key) {
        const std::optional<std::string> text = node.value<std::string>();
        if (node.is_string() && *text == "linear")
            into = detector_kind::linear;
        else if (node.is_string() && *text == "log")
            into = detector_kind::log;
        else
            return context.refuse(node, key, "give \"linear\" or \"log\"");
        return true;
    };
}

// The file says "fixed" for what the code calls drift_scan. station_file_text writes the same two
// words, so a change to them must be made in both places.
key_check mount_into(antenna_mount &into)
{
    return [&into](checking &context, const toml::node &node, const std::string &key) {
        const std::optional<std::string> text = node.value<std::string>();
        if (node.is_string() && *text == "fixed")
            into = antenna_mount::drift_scan;
        else if (node.is_string() && *text == "tracking")
            into = antenna_mount::tracking;
        else
            return context.refuse(node, key, "give \"fixed\" (a drift scan) or \"tracking\" (the dish follows the sun)");
        return true;
    };
}

// Days since 1970. timegm takes the date as UTC, so the seconds are a whole number of days
// whatever the local zone: 1970-01-02 gives 1. The struct counts years from 1900 and months from
// 0.
int day_number(const toml::date &date)
{
    std::tm calendar{};
    calendar.tm_year = date.year - 1900;
    calendar.tm_mon = date.month - 1;
    calendar.tm_mday = date.day;
    return static_cast<int>(timegm(&calendar) / 86400);
}

key_check date_into(int &into)
{
    return [&into](checking &context, const toml::node &node, const std::string &key) {
        // A date in quotes is a string to TOML and is refused, as is a date with a time.
        if (!node.is_date())
            return context.refuse(node, key, "give the day the calibration was made, a date such as 2026-12-20 "
                                             "without quotes");
        into = day_number(*node.value<toml::date>());
        return true;
    };
}

// Copies the list into the check, because the braced lists in describe are temporaries, gone
// before the check runs. The references inside the copied checks still lead to describe's own
// variables.
key_check table_of(const std::vector<known_key> &known)
{
    return [known](checking &context, const toml::node &node, const std::string &key) {
        if (!node.is_table())
            return context.refuse(node, key, "give a table [" + key + "]");
        // The dot makes the name of a nested key: kind inside detector is reported as
        // detector.kind.
        return check_keys(context, *node.as_table(), key + ".", known);
    };
}

// Each one complete, its sun above its sky.
bool check_calibration(checking &context, const toml::table &table, const std::string &key,
                       station_calibration &calibration)
{
    // Asks the table and not the calibration read from it, where a key left out would look like
    // one given with the default value.
    const bool given[] = {table.contains("date"), table.contains("sky"), table.contains("sun"),
                          table.contains("flux_sfu")};
    if (!std::all_of(std::begin(given), std::end(given), [](bool is) { return is; }))
        return context.refuse(table, key, "a calibration needs all of date, sky, sun and flux_sfu");
    // Equal levels are refused too, since flux_sfu divides by the power between them.
    if (calibration.sun <= calibration.sky)
        return context.refuse(*table.get("sun"), key + ".sun", "the sun's reading must be above the sky's (sky = " +
                                                                   std::to_string(calibration.sky) + ")");
    return true;
}

// Reads the tables one by one into the list, comparing each with those before it, and sorts at the
// end.
key_check calibrations_into(std::vector<station_calibration> &into)
{
    return [&into](checking &context, const toml::node &node, const std::string &key) {
        if (!node.is_array_of_tables())
            return context.refuse(node, key, "give each calibration as a table [[calibration]]");
        for (const toml::node &element : *node.as_array()) {
            // New for each table, so no value carries over from the one before. The checks made
            // below refer to it and are used up before it goes.
            station_calibration calibration;
            const toml::table &table = *element.as_table();
            // The second test runs only when the keys are good, as it compares the values they
            // stored.
            const bool good = check_keys(context, table, key + ".",
                                         {{"date", date_into(calibration.day)},
                                          {"sky", number_into(calibration.sky, 0, 1e6, "the cold sky's reading in ADU")},
                                          {"sun", number_into(calibration.sun, 0, 1e6, "the sun's reading in ADU")},
                                          {"flux_sfu", number_into(calibration.flux_sfu, 1e-3, 1e8,
                                                                   "the sun's flux in solar flux units")}}) &&
                              check_calibration(context, table, key, calibration);
            if (!good)
                return false;
            // The list holds the tables accepted so far. Two of one day would leave no rule for
            // which of them calibration_of_day should give.
            for (const station_calibration &before : into) {
                if (before.day == calibration.day)
                    return context.refuse(*table.get("date"), key + ".date",
                                          "a second calibration of the same day; keep one of them");
            }
            into.push_back(calibration);
        }
        // The file may list them in any order; calibration_of_day and old_calibration_notice count
        // on the earliest being first.
        std::sort(into.begin(), into.end(),
                  [](const station_calibration &a, const station_calibration &b) { return a.day < b.day; });
        return true;
    };
}

// The site: latitude and longitude together, the altitude with them.
bool check_site(checking &context, const toml::table &root, const station_site &site, station_description &station)
{
    const bool latitude = root.contains("latitude"), longitude = root.contains("longitude");
    // True when just one of the two is given; the message then points to the line of that one.
    if (latitude != longitude) {
        const char *given = latitude ? "latitude" : "longitude";
        return context.refuse(*root.get(given), given, "the site needs both latitude and longitude; give the other too");
    }
    if (!latitude && root.contains("altitude"))
        return context.refuse(*root.get("altitude"), "altitude", "an altitude without latitude and longitude; give them too");
    // The numbers were read into a site kept apart, and reach the description only when both
    // coordinates are there. A file without them leaves station.site as it was.
    if (latitude)
        station.site = site;
    return true;
}

bool check_detector(checking &context, const toml::table &root, const station_description &station)
{
    const toml::node *detector = root.get("detector");
    // A db_per_adu in the file is at least 1e-6 by its own check, so a value of 0 or less here
    // means that the key was left out. A linear detector has no use for it.
    if (station.detector == detector_kind::log && station.db_per_adu <= 0)
        return context.refuse(*detector, "detector.db_per_adu", "a log detector needs its dB a converter step");
    return true;
}

// Reads the whole file into text, returning "" or why it could not be read.
std::string read_text(const std::string &path, std::string &text)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the test for a
    // regular file then refuses it.
    const descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (file.get() < 0 || fstat(file.get(), &status) != 0)
        return "cannot read the station's file " + path + " (" + std::strerror(errno) + "); give the path of its TOML file";
    // The size is tested before the text is made that large, which bounds the memory used.
    if (!S_ISREG(status.st_mode) || status.st_size > LARGEST_FILE)
        return "cannot read the station's file " + path + " (not a regular file of at most 1 MB); give its TOML file";
    text.resize(static_cast<std::size_t>(status.st_size));
    const ssize_t got = pread(file.get(), text.data(), text.size(), 0);
    if (got < 0)
        return "cannot read the station's file " + path + " (" + std::strerror(errno) + "); check the disk it is on";
    // A file that shrank after fstat gives fewer bytes than asked for; without this cut the text
    // would end in zero bytes. What a file gained in that time is not read.
    text.resize(static_cast<std::size_t>(got));
    return "";
}

std::string parse_text(const std::string &path, const std::string &text, toml::table &root)
{
    // Turns the parser's exception into a message, so that callers handle this fault like the
    // others. The path is given to the parser as well, as the name of its source.
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error &error) {
        return path + ":" + std::to_string(error.source().begin.line) + ": not TOML (" +
               std::string(error.description()) + "); see vantor-station(5)";
    }
    return "";
}

// The description that the text of the file at path gives.
std::string describe(const std::string &path, const std::string &text, station_description &station)
{
    // The steps are parsing, checking each key, then checking the keys against one another.
    toml::table root;
    if (std::string wrong = parse_text(path, text, root); !wrong.empty())
        return wrong;
    // Everything is read into locals, so a refused file leaves the caller's description untouched.
    station_description read;
    station_site site;
    checking context{path, ""};
    // The checks hold references to read and site, so both are declared before the list, and read
    // is moved out only after the last check. A key not listed here is refused by check_keys.
    const std::vector<known_key> keys = {
        {"name", name_into(read.name)},
        {"indicator", indicator_into(read.indicator)},
        {"latitude", number_into(site.latitude, -90, 90, "degrees north")},
        {"longitude", number_into(site.longitude, -180, 180, "degrees east")},
        {"altitude", number_into(site.altitude, -500, 9000, "metres above the sea")},
        {"frequency_ghz", optional_number_into(read.frequency_ghz, 0.001, 99.999, "the frequency in GHz")},
        {"antenna", table_of({{"diameter_m", optional_number_into(read.antenna_diameter_m, 0.01, 1000,
                                                                  "the dish's diameter in metres")},
                               {"mount", mount_into(read.mount)},
                               {"beam_deg", optional_number_into(read.beam_deg, 0.01, 180,
                                                                 "the half-power beam width in degrees")}})},
        {"detector", table_of({{"kind", detector_into(read.detector)},
                               {"db_per_adu", number_into(read.db_per_adu, 1e-6, 100, "dB a converter step")}})},
        {"calibration", calibrations_into(read.calibrations)},
        {"calibration_max_age_days", whole_number_into(read.calibration_max_age_days, 1, 36500,
                                                       "the days a calibration is trusted for")},
        {"network", table_of({{"broker", string_into(read.network.broker)},
                              {"user", string_into(read.network.user)},
                              {"password_file", string_into(read.network.password_file)},
                              {"ca_file", string_into(read.network.ca_file)}})},
    };
    // The keys come first because the other two tests look at what they stored. The first failure
    // stops the chain, and its message is the one returned.
    if (!check_keys(context, root, "", keys) || !check_site(context, root, site, read) ||
        !check_detector(context, root, read))
        return context.wrong;
    station = std::move(read);
    return "";
}

// The inverse of day_number, in UTC as well: 1 gives 1970-01-02.
toml::date date_of_day(int day)
{
    const std::time_t seconds = static_cast<std::time_t>(day) * 86400;
    std::tm calendar{};
    gmtime_r(&seconds, &calendar);
    return toml::date{calendar.tm_year + 1900, calendar.tm_mon + 1, calendar.tm_mday};
}

// A value that is not set leaves its key out, so it is still unset when the text is read back.
void insert_given(toml::table &table, const char *key, const std::optional<double> &value)
{
    if (value)
        table.insert(key, *value);
}

// Writes all four keys of each calibration, as check_calibration refuses a table that lacks one.
toml::array calibrations_table(const std::vector<station_calibration> &calibrations)
{
    toml::array tables;
    for (const station_calibration &calibration : calibrations)
        tables.push_back(toml::table{{"date", date_of_day(calibration.day)},
                                     {"sky", calibration.sky},
                                     {"sun", calibration.sun},
                                     {"flux_sfu", calibration.flux_sfu}});
    return tables;
}

} // namespace

// Holds the text to the same limit as read_text does for a file; name stands where the path would
// in messages.
std::string read_station_text(const std::string &name, const std::string &text, station_description &station)
{
    if (text.size() > static_cast<std::size_t>(LARGEST_FILE))
        return name + ": not a station's file (larger than 1 MB)";
    return describe(name, text, station);
}

// Writes what is set and leaves out empty names, an unset site and an empty calibration list,
// which the checks would refuse or need not see. The order of the inserts does not decide the
// order in the text, since toml::table keeps its keys sorted.
std::string station_file_text(const station_description &station)
{
    toml::table root;
    if (!station.name.empty())
        root.insert("name", station.name);
    if (!station.indicator.empty())
        root.insert("indicator", station.indicator);
    if (station.site) {
        root.insert("latitude", station.site->latitude);
        root.insert("longitude", station.site->longitude);
        root.insert("altitude", station.site->altitude);
    }
    insert_given(root, "frequency_ghz", station.frequency_ghz);
    // The mount is written even when it is the default, so this table is never empty.
    toml::table antenna{{"mount", station.mount == antenna_mount::tracking ? "tracking" : "fixed"}};
    insert_given(antenna, "diameter_m", station.antenna_diameter_m);
    insert_given(antenna, "beam_deg", station.beam_deg);
    root.insert("antenna", std::move(antenna));
    toml::table detector{{"kind", station.detector == detector_kind::log ? "log" : "linear"}};
    // Left out for a linear detector, whose readings are scaled without it.
    if (station.detector == detector_kind::log)
        detector.insert("db_per_adu", station.db_per_adu);
    root.insert("detector", std::move(detector));
    if (!station.calibrations.empty())
        root.insert("calibration", calibrations_table(station.calibrations));
    std::ostringstream text;
    text << root << "\n";
    return text.str();
}

std::string read_station_file(const std::string &path, station_description &station)
{
    std::string text;
    if (std::string wrong = read_text(path, text); !wrong.empty())
        return wrong;
    return describe(path, text, station);
}

// Appends to the file's text as it stands, which keeps the observer's own comments and layout;
// parsing it and writing it out again would lose them. The file itself is not changed here: the
// joined text goes back to the caller, and is good for use only when "" is returned.
std::string station_file_with(const std::string &path, const std::string &addition, std::string &text)
{
    if (std::string wrong = read_text(path, text); !wrong.empty())
        return wrong;
    // Without this, an addition to a file that lacks a final line break would run on from its last
    // line.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += "\n" + addition;
    // A trial reading whose result is dropped. It catches faults that show only in the whole, such
    // as a second calibration of the same day. Line numbers in the message count through the
    // joined text.
    station_description station;
    if (std::string wrong = describe(path, text, station); !wrong.empty())
        return "the station's file would not be read with the addition (" + wrong + ")";
    return "";
}

// The latest calibration made on or before the day, or null when there is none. With calibrations
// on days 100 and 200, day 150 gives the first, day 200 the second and day 99 null. The pointer
// leads into station.calibrations, so it holds only while that list is unchanged.
const station_calibration *calibration_of_day(const station_description &station, int day)
{
    const station_calibration *found = nullptr;
    for (const station_calibration &calibration : station.calibrations) {
        // Goes on after a match: the list is in order of day, so the last match is the latest.
        if (calibration.day <= day)
            found = &calibration;
    }
    return found;
}

// A null or empty path means that no station is described, which is no fault: the answer is ""
// with described false and the station untouched. Callers must therefore look at described as well
// as at the text.
std::string read_station_setting(const char *path, station_description &station, bool &described)
{
    described = path != nullptr && *path != '\0';
    if (!described)
        return "";
    const std::string wrong = read_station_file(path, station);
    // Adds the name of the setting that the path came from. described stays true when the file is
    // refused.
    return wrong.empty() ? "" : wrong + " (VANTOR_STATION)";
}
