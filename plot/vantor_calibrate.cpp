// vantor-calibrate: the sky's and the sun's levels of a day's log, as a [[calibration]] table of
// the station's file.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "logs/calendar.h"
#include "plot/command_line.h"
#include "logs/log_input.h"
#include "plot/output_file.h"
#include "plot/station_option.h"
#include "logs/time_zone.h"
#include "station/calibration.h"
#include "station/station_file.h"

namespace {

constexpr const char PROGRAM[] = "vantor-calibrate";
constexpr const char USAGE[] = "usage: vantor-calibrate --station-file PATH [--day DATE] [--zone NAME] "
                               "[--sky HH:MM-HH:MM]... [--sun-sfu SFU [--write]] LOG...";
constexpr const char HELP[] =
    "Finds the cold sky's level and the sun's level in a day of the station's flux logs (- reads a log\n"
    "from standard input) and prints them as a [[calibration]] table of the station's file, after what\n"
    "it chose and the readings it used. A fixed dish's sun is the peak of its passage through the beam,\n"
    "refused when further from the computed transit than the beam is wide; a tracking dish's is the\n"
    "level around the transit. A sun less than 10 noise units above the sky is refused.\n"
    "  --station-file PATH   the station's file (vantor-station(5)): its site gives the transit, its\n"
    "                        [antenna] the mount and the beam, its detector how the readings are read\n"
    "  --day DATE            the day (YYYY-MM-DD); the latest day in the logs unless given\n"
    "  --zone NAME           the zone of the station's clock (TZ unless given)\n"
    "  --sky HH:MM-HH:MM     a stretch of the day with the dish off the sun, the sky's level taken from\n"
    "                        it (again for more); unless given, a fixed dish's sky is taken 3 h or more\n"
    "                        from the transit, a tracking dish's before sunrise\n"
    "  --sun-sfu SFU         the sun's flux that day at the station's frequency, in solar flux units\n"
    "                        (--flux is the same)\n"
    "  --write               adds the table to the station's file (written whole, earlier ones kept)\n"
    "  --help, --version\n";

// The flag beside each name tells whether the option takes a value: parse reads --day, --sky and
// the like through their values, while --write is only asked for with has.
const std::vector<known_option> OPTIONS = {
    {"--station-file", true}, {"--day", true},   {"--zone", true},  {"--sky", true},     {"--sun-sfu", true},
    {"--flux", true},         {"--write", false}, {"--help", false}, {"--version", false},
};

// A stretch of the day by the station's clock, in minutes from midnight.
struct clock_stretch {
    // Both ends lie between 0 and 1440, and parse_sky refuses a stretch whose first end is not
    // below its second, so none is empty or runs over midnight.
    int from;
    int to;
};

struct calibrate_command {
    std::string station_file;
    // A count of 1 with neither end set means the latest day in the logs, unless parse_days puts a
    // chosen day here.
    day_selection days{std::nullopt, std::nullopt, 1};
    std::string zone;
    std::vector<clock_stretch> sky;
    std::optional<double> flux;
    bool write = false;
    std::vector<std::string> logs;
};

// Returns a message when the option is wrong and an empty string when it is good or absent. When
// it is absent, flux stays unset, which parse later takes as a reason to refuse --write.
std::string parse_flux(const parsed_command &parsed, std::optional<double> &flux)
{
    if (parsed.has("--sun-sfu") && parsed.has("--flux"))
        return "--sun-sfu and --flux both give the sun's flux; give one of them";
    // At most one of the two names is present by now, so the message can quote the one that was
    // typed.
    const std::string name = parsed.has("--flux") ? "--flux" : "--sun-sfu";
    if (!parsed.has(name))
        return "";
    const std::string &text = parsed.options.at(name);
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // An empty text is tested by itself because strtod would leave end on the terminator and look
    // content. The range is written as a negation so that NaN, which fails both comparisons, is
    // refused too; "70sfu" stops at the s and is refused by *end.
    if (text.empty() || *end != '\0' || !(value > 0 && value < 1e8))
        return name + " " + text + " is not a flux; give the sun's flux in solar flux units, a number above 0";
    flux = value;
    return "";
}

// "06:40" as minutes from midnight, 24:00 the day's end; false for anything else.
bool parse_clock(const std::string &text, int &minutes)
{
    int hours = 0, minute = 0;
    char end = 0;
    // The %c is there to catch a leftover: "06:40" fills two fields and passes, "06:4x" fills
    // three and fails. The digit test refuses " 6:40" and "-1:30", which %2d would read. 24:00
    // gives 1440 and passes; 24:01 gives 1441 and does not.
    if (text.size() != 5 || std::sscanf(text.c_str(), "%2d:%2d%c", &hours, &minute, &end) != 2 || minute > 59 ||
        hours * 60 + minute > 24 * 60 || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    minutes = hours * 60 + minute;
    return true;
}

std::string parse_sky(const parsed_command &parsed, std::vector<clock_stretch> &sky)
{
    if (!parsed.has("--sky"))
        return "";
    // --sky may be repeated, so its values come from every_value, where the single options use
    // options.at; each adds a stretch.
    for (const std::string &text : parsed.every_value.at("--sky")) {
        const std::size_t dash = text.find('-');
        clock_stretch stretch{};
        // The missing dash is tested first, since substr(dash + 1) on npos would wrap round to the
        // whole text. "05:00-06:30" becomes 300 to 390; equal ends are refused with the reversed
        // ones.
        if (dash == std::string::npos || !parse_clock(text.substr(0, dash), stretch.from) ||
            !parse_clock(text.substr(dash + 1), stretch.to) || stretch.from >= stretch.to)
            return "--sky " + text + " is not a stretch of the day; give HH:MM-HH:MM by the station's clock, the first "
                                     "before the second, as 05:00-06:30";
        sky.push_back(stretch);
    }
    return "";
}

std::string parse(const parsed_command &parsed, calibrate_command &command)
{
    // The braces call all three parsers, left to right, before the loop looks at any result, so
    // the message returned is the first in that order and the later fields may be filled even so.
    for (const std::string &wrong :
         {parse_days(parsed, command.days), parse_flux(parsed, command.flux), parse_sky(parsed, command.sky)}) {
        if (!wrong.empty())
            return wrong;
    }
    if (!parsed.has("--station-file"))
        return std::string("no station's file given: --station-file PATH (") + USAGE + ")";
    command.station_file = parsed.options.at("--station-file");
    command.write = parsed.has("--write");
    // Relies on parse_flux having run above, as that is what fills command.flux.
    if (command.write && !command.flux)
        return "--write needs --sun-sfu: the table is complete only with the sun's flux that day";
    if (parsed.has("--zone"))
        command.zone = parsed.options.at("--zone");
    command.logs = parsed.logs;
    return command.logs.empty() ? std::string("no log given (") + USAGE + ")" : "";
}

// The day's readings as instants of the zone set with use_time_zone.
std::vector<timed_reading> timed_readings(const logged_day &day)
{
    std::vector<timed_reading> readings;
    readings.reserve(day.readings.size());
    // One clock serves the whole day and is carried from reading to reading, so the readings are
    // to be passed to it in time order; sky_stretches, whose times may come in any order, makes a
    // new one for each instant.
    local_clock clock;
    for (const day_reading &reading : day.readings)
        readings.push_back({static_cast<double>(clock.at(day.day, reading.hundredths).hundredths) / 100.0,
                            static_cast<double>(reading.flux)});
    return readings;
}

// The stretches of --sky on the day, as instants of the zone set with use_time_zone.
std::vector<time_stretch> sky_stretches(const std::vector<clock_stretch> &sky, int day)
{
    // 60 seconds of 100 hundredths. 06:40 is 400 minutes, or 2400000 hundredths, and the day's end
    // at 1440 minutes is 8640000, well within 32 bits.
    constexpr std::int32_t HUNDREDTHS_A_MINUTE = 6000;
    std::vector<time_stretch> stretches;
    const auto instant = [day](int minutes) {
        local_clock clock; // each on its own: the stretches need not come in time order
        return static_cast<double>(clock.at(day, minutes * HUNDREDTHS_A_MINUTE).hundredths) / 100.0;
    };
    for (const clock_stretch &stretch : sky)
        stretches.push_back({instant(stretch.from), instant(stretch.to)});
    return stretches;
}

// Days are compared by number, and the path serves only the message. Asked only under --write:
// printing a second table for a calibrated day is allowed.
std::string already_calibrated(const station_description &station, int day, const std::string &path)
{
    for (const station_calibration &calibration : station.calibrations) {
        if (calibration.day == day)
            return path + " already holds a calibration of " + date_text(day) + "; remove it first to replace it";
    }
    return "";
}

// Each step returns at its first refusal. The table goes to standard output last, so a run that
// fails before then, a failed --write included, prints no table.
int calibrate(const calibrate_command &command)
{
    station_description station;
    if (const std::string wrong = read_station_file(command.station_file, station); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    // The site is dereferenced for find_day_levels below, so its absence has to end the run here.
    if (!station.site)
        return refusal_status(PROGRAM, command.station_file + " gives no latitude and longitude; add them (the sun's "
                                                              "transit is worked out from them)");
    std::string zone;
    // Has to come before the logs' times are turned into instants, since timed_readings and
    // sky_stretches both work in the zone set here. The string it fills is not used further.
    if (const std::string wrong = use_time_zone(command.zone, zone); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    day_log log(command.days);
    if (const std::string wrong = read_logs(command.logs, log); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    std::vector<logged_day> days = log.days();
    use_board_values(days, log.full_scale()); // the levels in the board's own units
    // The last day is the one calibrated. The list is tested for emptiness first because back() on
    // an empty vector is undefined.
    if (days.empty() || days.back().readings.empty())
        return refusal_status(PROGRAM, "no readings of the day asked for in the logs given; give the logs of that day, "
                                       "or choose another");
    report_skipped(PROGRAM, log.skipped());
    // A reference into days, so that vector must not be changed from here on.
    const logged_day &day = days.back();
    level_choice choice = station_level_choice(station);
    // Empty when no --sky was given, which leaves the stretch of sky to be chosen by the station's
    // mount, as the help text tells.
    choice.sky_stretches = sky_stretches(command.sky, day.day);
    day_levels levels;
    // The day's end is the next day's midnight and not the first midnight plus 86400 seconds,
    // which would be an hour out on a day when the clocks change.
    if (const std::string wrong = find_day_levels(timed_readings(day), *station.site, midnight_instant(day.day),
                                                  midnight_instant(day.day + 1), choice, levels);
        !wrong.empty())
        return refusal_status(PROGRAM, "cannot calibrate with " + date_text(day.day) + ": " + wrong);
    const std::string table = calibration_table(date_text(day.day), levels, command.flux);
    if (command.write) {
        if (const std::string wrong = already_calibrated(station, day.day, command.station_file); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
        std::string text;
        // The new text is made in full before the output is opened, because the file it is built
        // from and the file it replaces are the same path.
        if (const std::string wrong = station_file_with(command.station_file, table, text); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
        output_file output;
        if (const std::string wrong = output.open(command.station_file); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
        if (const std::string wrong = output.write_whole(text); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
    }
    std::printf("%s%s", levels_comment(choice, levels).c_str(), table.c_str());
    // printf may only fill a buffer, so the flush is what shows a full disk or a closed pipe. With
    // --write the station's file has already been changed when this fails.
    return std::fflush(stdout) == 0 ? 0 : refusal_status(PROGRAM, "cannot write standard output");
}

} // namespace

// run_tool is given parse, which fills a calibrate_command or returns a message, and calibrate,
// which does the work and gives the exit status. The null pointer stands where vantor-export
// passes a function naming its library.
int main(int argc, char **argv)
{
    return run_tool<calibrate_command>(argc, argv, {PROGRAM, OPTIONS, USAGE, HELP, nullptr}, parse, calibrate);
}
