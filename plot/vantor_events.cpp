// vantor-events: the solar bursts in the station's logs, as CSV, JSON or a report a day.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plot/command_line.h"
#include "plot/events_output.h"
#include "plot/events_search.h"
#include "plot/log_input.h"
#include "plot/output_file.h"
#include "plot/time_zone.h"

namespace {

constexpr const char PROGRAM[] = "vantor-events";
constexpr const char USAGE[] = "usage: vantor-events [--day DATE | --from DATE [--to DATE] | --days N [--day DATE]] "
                               "[--zone NAME] [--format csv|json|report] [--station CODE] [--frequency MHZ] "
                               "[-o FILE] LOG...";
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
    "  --station CODE        the report's station indicator, 1 to 5 letters or digits (VANT)\n"
    "  --frequency MHZ       the report's frequency in MHz (11200)\n"
    "  -o FILE               the output, written whole (standard output unless given)\n"
    "  --help, --version\n";

const std::vector<known_option> OPTIONS = {
    {"--day", true},       {"--from", true},    {"--to", true},      {"--days", true},
    {"--zone", true},      {"--format", true},  {"--station", true}, {"--frequency", true},
    {"-o", true},          {"--help", false},   {"--version", false},
};

enum class events_format { csv, json, report };

struct events_command {
    day_selection days;
    std::string zone;
    events_format format = events_format::csv;
    report_station station{"VANT", 11200};
    std::string output; // "": standard output
    std::vector<std::string> logs;
};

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

std::string parse_station(const parsed_command &parsed, report_station &station)
{
    if (parsed.has("--station")) {
        station.code = parsed.options.at("--station");
        if (!is_station_code(station.code))
            return "--station " + station.code + " is not a station indicator; give 1 to 5 capital letters or digits";
    }
    if (parsed.has("--frequency")) {
        const std::string &text = parsed.options.at("--frequency");
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) < 1)
            return "--frequency " + text + " is not a frequency in MHz; give a whole number from 1 to 99999";
        station.megahertz = std::stoi(text);
    }
    return "";
}

std::string parse(const parsed_command &parsed, events_command &command)
{
    for (const std::string &wrong : {parse_days(parsed, command.days), parse_format(parsed, command.format),
                                     parse_station(parsed, command.station)}) {
        if (!wrong.empty())
            return wrong;
    }
    if (parsed.has("--zone"))
        command.zone = parsed.options.at("--zone");
    if (parsed.has("-o"))
        command.output = parsed.options.at("-o");
    command.logs = parsed.logs;
    return command.logs.empty() ? std::string("no log given (") + USAGE + ")" : "";
}

std::string text_of(const std::vector<observed_day> &days, const events_command &command)
{
    switch (command.format) {
    case events_format::json:
        return events_json(days);
    case events_format::report:
        return events_report(days, command.station);
    case events_format::csv:
        break;
    }
    return events_csv(days);
}

std::string write_standard_output(const std::string &bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0)
        return "";
    return std::string("cannot write standard output (") + std::strerror(errno) + "); give a file with -o";
}

int find_events(const events_command &command)
{
    std::string zone;
    if (const std::string wrong = use_time_zone(command.zone, zone); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    output_file output;
    if (!command.output.empty()) {
        if (const std::string wrong = output.open(command.output); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
    }
    day_log log(with_neighbours(command.days));
    if (const std::string wrong = read_logs(command.logs, log); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    const std::vector<observed_day> days = observed_days(log.days(), command.days);
    if (days.empty())
        return refusal_status(PROGRAM, "no readings of the days asked for in the logs given; give the logs of those "
                                       "days, or choose others");
    report_skipped(PROGRAM, log.skipped());
    const std::string bytes = text_of(days, command);
    const std::string wrong = command.output.empty() ? write_standard_output(bytes) : output.write_whole(bytes);
    return wrong.empty() ? 0 : refusal_status(PROGRAM, wrong);
}

} // namespace

int main(int argc, char **argv)
{
    parsed_command parsed;
    if (const std::string wrong = parse_command(argc, argv, OPTIONS, USAGE, parsed); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    if (answered_help(parsed, USAGE, HELP))
        return 0;
    if (parsed.has("--version")) {
        std::printf("%s %s\n", PROGRAM, VANTOR_VERSION);
        return 0;
    }
    events_command command;
    if (const std::string wrong = parse(parsed, command); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    return find_events(command);
}
