// vantor-events: the solar bursts in the station's logs, as CSV, JSON or a report a day.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plot/command_line.h"
#include "logs/events_output.h"
#include "logs/events_search.h"
#include "logs/log_input.h"
#include "logs/quiet_sun.h"
#include "plot/output_file.h"
#include "plot/station_option.h"
#include "logs/time_zone.h"
#include "sample/stderr_line.h"

namespace {

constexpr const char PROGRAM[] = "vantor-events";
constexpr const char USAGE[] = "usage: vantor-events [--day DATE | --from DATE [--to DATE] | --days N [--day DATE]] "
                               "[--zone NAME] [--format csv|json|report] [--quiet-sun] [--station-file PATH] [--station CODE] [--frequency MHZ] "
                               "[-o FILE] LOG..., or vantor-events --network ARCHIVE [--peaks-within SECONDS] "
                               "[--overlapping-after SECONDS] with the days, --zone, --format and -o";
constexpr const char HELP[] =
    "Finds the solar bursts in the station's flux logs (- reads a log from standard input) and writes them.\n"
    "  --day DATE            the events begun that day (YYYY-MM-DD); every day in the logs unless chosen\n"
    "  --from DATE --to DATE the days from one to the other (--to: the latest day)\n"
    "  --days N              the N days ending at --day, or at the latest day in the logs\n"
    "  --zone NAME           the zone of the station's clock (TZ unless given)\n"
    "  --format csv          a row an event: begin,peak_time,end,baseline,peak,above,units,kind,\n"
    "                        lower_limit,cut (the default)\n"
    "  --format json         a list of objects with the same keys\n"
    "  --format report       a line a day and a line an event in fixed fields, UT, after the ISES\n"
    "                        single-frequency event code\n"
    "  --quiet-sun           a line a day of the quiet sun's flux instead of the events: date,sfu,\n"
    "                        adu,how (CSV or JSON), at a fixed dish's passage peak or a tracking\n"
    "                        dish's transit, bursts left out; needs the station's file's site\n"
    "  --station-file PATH   the station's file (vantor-station(5)): the report's indicator and\n"
    "                        frequency, and the levels in sfu on the days it has a calibration for\n"
    "  --station CODE        the report's station indicator, 1 to 5 letters or digits (the station's\n"
    "                        file's, else VANT)\n"
    "  --frequency MHZ       the report's frequency in MHz (the station's file's, else 11200)\n"
    "  --network ARCHIVE     the bursts of every station of the archive (vantor-collect(1)), each\n"
    "                        with its own station.toml, matched across the stations: confirmed,\n"
    "                        one station only or unconfirmed, with the stations that saw each\n"
    "  --peaks-within S      one event when the peaks are at most S seconds apart (120)\n"
    "  --overlapping-after S or when both last S seconds or more and overlap (600)\n"
    "  -o FILE               the output, written whole (standard output unless given)\n"
    "  --help, --version\n";

const std::vector<known_option> OPTIONS = {
    {"--day", true},       {"--from", true},    {"--to", true},      {"--days", true},
    {"--zone", true},      {"--format", true},  {"--station", true}, {"--frequency", true},
    {"-o", true},          {"--help", false},   {"--version", false}, {"--station-file", true},
    {"--network", true},   {"--peaks-within", true}, {"--overlapping-after", true},
    {"--quiet-sun", false},
};

enum class events_format { csv, json, report };

struct events_command {
    day_selection days;
    std::string zone;
    events_format format = events_format::csv;
    bool quiet_sun = false; // the days' quiet sun rather than their events
    // Three sources in rising order: these defaults, then the station's file through read_station,
    // then --station and --frequency through parse_station.
    report_station station{"VANT", 11200};
    // Stays empty without --station-file, and find_events turns the levels into sfu only when it
    // is set.
    std::optional<station_description> described; // by --station-file
    std::string output; // "": standard output
    std::vector<std::string> logs;
    std::string network; // the archive's directory, for the network's events
    // Keeps its own defaults for whichever of --peaks-within and --overlapping-after is not given.
    network_matching matching;
};

// The names must match exactly, small letters included. Without the option format is left as it
// was, csv from events_command.
std::string parse_format(const parsed_command &parsed, events_format &format)
{
    if (!parsed.has("--format"))
        return "";
    const std::string &text = parsed.options.at("--format");
    if (text == "csv")
        format = events_format::csv;
    else if (text == "json")
        format = events_format::json;
    else if (text == "report")
        format = events_format::report;
    else
        return "--format " + text + " is not a format; give csv, json or report";
    return "";
}

// True for 1 to 5 capitals or digits: "VANT" passes, "vant" and the six letters of "VANTOR" do
// not. The casts are needed because isupper and isdigit are undefined for a negative char.
bool is_station_code(const std::string &code)
{
    if (code.empty() || code.size() > 5)
        return false;
    for (const char c : code) {
        if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The station's file's indicator and frequency, unless the options give them.
std::string read_station(const parsed_command &parsed, events_command &command)
{
    if (!parsed.has("--station-file"))
        return "";
    // The description is made inside the command and filled in place. It remains set even when
    // reading fails, which does no harm as parse then returns the message and the command is not
    // run.
    station_description &described = command.described.emplace();
    if (std::string wrong = read_station_option(parsed, described); !wrong.empty())
        return wrong;
    // A file without an indicator or a frequency leaves the value already there, so each of the
    // two falls back by itself.
    if (!described.indicator.empty())
        command.station.code = described.indicator;
    // The file has GHz and the report whole MHz, so 11.2 becomes 11200. Rounding matters, since
    // the product of a decimal fraction can fall a hair below the whole number and a plain cast
    // would then lose 1 MHz.
    if (described.frequency_ghz)
        command.station.megahertz = static_cast<int>(std::lround(*described.frequency_ghz * 1000));
    return "";
}

// Has to run after read_station, or the file's values would overwrite the ones given as options.
std::string parse_station(const parsed_command &parsed, report_station &station)
{
    if (parsed.has("--station")) {
        station.code = parsed.options.at("--station");
        if (!is_station_code(station.code))
            return "--station " + station.code + " is not a station indicator; give 1 to 5 capital letters or digits";
    }
    if (parsed.has("--frequency")) {
        const std::string &text = parsed.options.at("--frequency");
        // The length and digit tests come before stoi and keep it from throwing: at most 99999
        // reaches it. "0" and "00000" pass those tests and are refused by the last one.
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) < 1)
            return "--frequency " + text + " is not a frequency in MHz; give a whole number from 1 to 99999";
        station.megahertz = std::stoi(text);
    }
    return "";
}

// A number of seconds, more than 0 and at most a day.
std::string parse_seconds(const parsed_command &parsed, const char *option, double &seconds)
{
    if (!parsed.has(option))
        return "";
    const std::string &text = parsed.options.at(option);
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as a negation so that NaN, false in both comparisons, is refused along with 0 and
    // anything above 86400. "120s" is refused because strtod stops at the s.
    if (text.empty() || *end != '\0' || !(value > 0 && value <= 86400))
        return std::string(option) + " " + text + " is not a number of seconds; give one from 1 to 86400";
    seconds = value;
    return "";
}

std::string parse_network(const parsed_command &parsed, events_command &command)
{
    // Both options are parsed before --network is looked for, so a malformed number is reported
    // ahead of the missing archive.
    for (const std::string &wrong : {parse_seconds(parsed, "--peaks-within", command.matching.peak_seconds),
                                     parse_seconds(parsed, "--overlapping-after", command.matching.long_event_seconds)}) {
        if (!wrong.empty())
            return wrong;
    }
    // The matching options have no meaning for a single station's logs, so they are refused here
    // instead of being silently ignored.
    if (!parsed.has("--network"))
        return parsed.has("--peaks-within") || parsed.has("--overlapping-after")
                   ? "--peaks-within and --overlapping-after match the stations of --network ARCHIVE; give it"
                   : "";
    // A directory put here is what marks the command as a network search: parse and find_events
    // both branch on this string being filled.
    command.network = parsed.options.at("--network");
    if (!parsed.logs.empty() || parsed.has("--station-file") || parsed.has("--station") || parsed.has("--frequency"))
        return "--network ARCHIVE reads each station's logs and description from the archive; give no log, "
               "--station-file, --station or --frequency with it";
    return "";
}

std::string parse(const parsed_command &parsed, events_command &command)
{
    // Entered on an error or when an archive is given. A network command is completed inside this
    // block and returns from it, so it does not reach the demand for a log further down, which it
    // could not meet.
    if (std::string wrong = parse_network(parsed, command); !wrong.empty() || !command.network.empty()) {
        // Each parser runs only while no earlier one has complained, so the first message is kept.
        if (wrong.empty())
            wrong = parse_days(parsed, command.days);
        if (wrong.empty())
            wrong = parse_format(parsed, command.format);
        if (parsed.has("--zone"))
            command.zone = parsed.options.at("--zone");
        if (parsed.has("-o"))
            command.output = parsed.options.at("-o");
        return wrong;
    }
    // The order in the braces matters: they are evaluated left to right, so the station's file is
    // read before parse_station lets the options override it. All four run even when the first has
    // failed.
    for (const std::string &wrong : {parse_days(parsed, command.days), parse_format(parsed, command.format),
                                     read_station(parsed, command), parse_station(parsed, command.station)}) {
        if (!wrong.empty())
            return wrong;
    }
    command.quiet_sun = parsed.has("--quiet-sun");
    // Checked once parse_format has set the format. text_of relies on it, having only a JSON and a
    // CSV form for the quiet sun.
    if (command.quiet_sun && command.format == events_format::report)
        return "--quiet-sun is written as CSV or JSON; give --format csv or json (the report's day lines hold it too)";
    if (parsed.has("--zone"))
        command.zone = parsed.options.at("--zone");
    if (parsed.has("-o"))
        command.output = parsed.options.at("-o");
    command.logs = parsed.logs;
    return command.logs.empty() ? std::string("no log given (") + USAGE + ")" : "";
}

// Suns is used only for --quiet-sun and for the report, and find_events leaves it empty otherwise.
// The csv case leaves the switch for the return at the end, so every path gives a text.
std::string text_of(const std::vector<observed_day> &days, const std::vector<quiet_sun> &suns,
                    const events_command &command)
{
    if (command.quiet_sun)
        return command.format == events_format::json ? quiet_sun_json(suns) : quiet_sun_csv(suns);
    switch (command.format) {
    case events_format::json:
        return events_json(days);
    case events_format::report:
        return events_report(days, command.station, suns);
    case events_format::csv:
        break;
    }
    return events_csv(days);
}

std::string write_standard_output(const std::string &bytes)
{
    // Both steps are tested because fwrite can succeed by filling the buffer alone, with a full
    // disk or a closed pipe showing only at the flush. If fwrite falls short the flush is not
    // tried.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0)
        return "";
    return std::string("cannot write standard output (") + std::strerror(errno) + "); give a file with -o";
}

std::string network_text(const std::vector<network_event> &events, events_format format)
{
    switch (format) {
    case events_format::json:
        return network_events_json(events);
    case events_format::report:
        return network_events_report(events);
    case events_format::csv:
        break;
    }
    return network_events_csv(events);
}

int write_out(const std::string &bytes, const events_command &command, output_file &output)
{
    // When command.output is filled, output must already be open; find_events sees to that before
    // either kind of search.
    const std::string wrong = command.output.empty() ? write_standard_output(bytes) : output.write_whole(bytes);
    return wrong.empty() ? 0 : refusal_status(PROGRAM, wrong);
}

// Called from find_events after the zone is set and the output opened, and depends on both.
int find_network_events(const events_command &command, output_file &output)
{
    std::vector<network_station> stations;
    std::vector<std::string> said;
    if (const std::string wrong = read_network(command.network, command.days, stations, said); !wrong.empty())
        return refusal_status(PROGRAM, wrong + "; give the directory vantor-collect writes");
    // Remarks go to standard error so that they do not mix with the events on standard output, and
    // before the next test, so that they are seen even when no station is left. Passing them
    // through %s keeps a percent sign in them from being taken as a format.
    for (const std::string &words : said)
        say_on_stderr("%s: %s", PROGRAM, words.c_str());
    if (stations.empty())
        return refusal_status(PROGRAM, "no station's folder in " + command.network +
                                           "; give the directory vantor-collect writes");
    return write_out(network_text(match_network(stations, command.matching), command.format), command, output);
}

// The zone and the output are settled first, for the network's search as well as for the logs.
// After that the logs' days are read, searched for events, turned into sfu where a station's file
// is given, and written as one text.
int find_events(const events_command &command)
{
    std::string zone;
    if (const std::string wrong = use_time_zone(command.zone, zone); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    output_file output;
    if (!command.output.empty()) {
        // Opened before any log is read, so a path that cannot be written is refused before the
        // long work.
        if (const std::string wrong = output.open(command.output); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
    }
    if (!command.network.empty())
        return find_network_events(command, output);
    // The days on either side are read too, because a burst may run over midnight; observed_days
    // below is given the days really asked for.
    day_log log(with_neighbours(command.days));
    if (const std::string wrong = read_logs(command.logs, log); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    std::vector<logged_day> read = log.days();
    // Changes the readings in place, so it has to come before observed_days and quiet_suns look at
    // them, and gives the full scale that goes with the changed values.
    const int full_scale = use_board_values(read, log.full_scale());
    // Without --station-file a default description stands in, so the search below has one form for
    // both cases.
    const station_description station = command.described ? *command.described : station_description{};
    std::vector<observed_day> days = observed_days(read, command.days, full_scale, station);
    // From the readings as logged, before the levels are made sfu.
    const bool suns_wanted = command.quiet_sun || command.format == events_format::report;
    // Takes the readings with their neighbouring days as well as the observed days. The work is
    // left out for a CSV or JSON list of events, which does not show the quiet sun.
    const std::vector<quiet_sun> suns = suns_wanted ? quiet_suns(read, days, station) : std::vector<quiet_sun>{};
    if (command.described)
        in_solar_flux_units(days, *command.described);
    // An empty list is refused instead of written as a table without rows, which would look like
    // days without bursts.
    if (days.empty())
        return refusal_status(PROGRAM, "no readings of the days asked for in the logs given; give the logs of those "
                                       "days, or choose others");
    report_skipped(PROGRAM, log.skipped());
    return write_out(text_of(days, suns, command), command, output);
}

} // namespace

// run_tool gets parse and find_events; the latter serves the logs and the network alike, choosing
// by command.network.
int main(int argc, char **argv)
{
    return run_tool<events_command>(argc, argv, {PROGRAM, OPTIONS, USAGE, HELP, nullptr}, parse, find_events);
}
