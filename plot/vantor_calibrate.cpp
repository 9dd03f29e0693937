// vantor-calibrate: the sky's and the sun's levels of a day's log, as a [[calibration]] table of
// the station's file.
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
                               "[--flux SFU [--write]] LOG...";
constexpr const char HELP[] =
    "Finds the cold sky's level and the sun's level at its transit in a day of the station's flux logs\n"
    "(- reads a log from standard input) and prints them as a [[calibration]] table of the station's file.\n"
    "  --station-file PATH   the station's file (vantor-station(5)): its latitude and longitude give the\n"
    "                        transit, its detector how the readings are read\n"
    "  --day DATE            the day (YYYY-MM-DD); the latest day in the logs unless given\n"
    "  --zone NAME           the zone of the station's clock (TZ unless given)\n"
    "  --flux SFU            the sun's flux that day at the station's frequency, in solar flux units\n"
    "  --write               adds the table to the station's file (written whole, earlier ones kept)\n"
    "  --help, --version\n";

const std::vector<known_option> OPTIONS = {
    {"--station-file", true}, {"--day", true},      {"--zone", true},     {"--flux", true},
    {"--write", false},       {"--help", false},    {"--version", false},
};

struct calibrate_command {
    std::string station_file;
    day_selection days{std::nullopt, std::nullopt, 1};
    std::string zone;
    std::optional<double> flux;
    bool write = false;
    std::vector<std::string> logs;
};

std::string parse_flux(const parsed_command &parsed, std::optional<double> &flux)
{
    if (!parsed.has("--flux"))
        return "";
    const std::string &text = parsed.options.at("--flux");
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value > 0 && value < 1e8))
        return "--flux " + text + " is not a flux; give the sun's flux in solar flux units, a number above 0";
    flux = value;
    return "";
}

std::string parse(const parsed_command &parsed, calibrate_command &command)
{
    for (const std::string &wrong : {parse_days(parsed, command.days), parse_flux(parsed, command.flux)}) {
        if (!wrong.empty())
            return wrong;
    }
    if (!parsed.has("--station-file"))
        return std::string("no station's file given: --station-file PATH (") + USAGE + ")";
    command.station_file = parsed.options.at("--station-file");
    command.write = parsed.has("--write");
    if (command.write && !command.flux)
        return "--write needs --flux: the table is complete only with the sun's flux that day";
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
    local_clock clock;
    for (const day_reading &reading : day.readings)
        readings.push_back({static_cast<double>(clock.at(day.day, reading.hundredths).hundredths) / 100.0,
                            static_cast<double>(reading.flux)});
    return readings;
}

// "# transit 12:14:05 +01:00, sky from 61200 readings, sun from 241"
std::string levels_comment(const day_levels &levels)
{
    const auto seconds = static_cast<std::time_t>(levels.transit);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[160];
    std::snprintf(text, sizeof text, "# transit %02d:%02d:%02d %+03ld:%02ld, sky from %zu readings, sun from %zu\n",
                  local.tm_hour, local.tm_min, local.tm_sec, local.tm_gmtoff / 3600, std::labs(local.tm_gmtoff) / 60 % 60,
                  levels.sky_readings, levels.sun_readings);
    return text;
}

std::string already_calibrated(const station_description &station, int day, const std::string &path)
{
    for (const station_calibration &calibration : station.calibrations) {
        if (calibration.day == day)
            return path + " already holds a calibration of " + date_text(day) + "; remove it first to replace it";
    }
    return "";
}

int calibrate(const calibrate_command &command)
{
    station_description station;
    if (const std::string wrong = read_station_file(command.station_file, station); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    if (!station.site)
        return refusal_status(PROGRAM, command.station_file + " gives no latitude and longitude; add them (the sun's "
                                                              "transit is worked out from them)");
    std::string zone;
    if (const std::string wrong = use_time_zone(command.zone, zone); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    day_log log(command.days);
    if (const std::string wrong = read_logs(command.logs, log); !wrong.empty())
        return refusal_status(PROGRAM, wrong);
    std::vector<logged_day> days = log.days();
    use_board_values(days, log.full_scale()); // the levels in the board's own units
    if (days.empty() || days.back().readings.empty())
        return refusal_status(PROGRAM, "no readings of the day asked for in the logs given; give the logs of that day, "
                                       "or choose another");
    report_skipped(PROGRAM, log.skipped());
    const logged_day &day = days.back();
    day_levels levels;
    if (const std::string wrong = find_day_levels(timed_readings(day), *station.site, midnight_instant(day.day),
                                                  midnight_instant(day.day + 1), levels);
        !wrong.empty())
        return refusal_status(PROGRAM, "cannot calibrate with " + date_text(day.day) + ": " + wrong +
                                           "; give the log of a whole day");
    const std::string table = calibration_table(date_text(day.day), levels, command.flux);
    if (command.write) {
        if (const std::string wrong = already_calibrated(station, day.day, command.station_file); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
        std::string text;
        if (const std::string wrong = station_file_with(command.station_file, table, text); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
        output_file output;
        if (const std::string wrong = output.open(command.station_file); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
        if (const std::string wrong = output.write_whole(text); !wrong.empty())
            return refusal_status(PROGRAM, wrong);
    }
    std::printf("%s%s", levels_comment(levels).c_str(), table.c_str());
    return std::fflush(stdout) == 0 ? 0 : refusal_status(PROGRAM, "cannot write standard output");
}

} // namespace

int main(int argc, char **argv)
{
    return run_tool<calibrate_command>(argc, argv, {PROGRAM, OPTIONS, USAGE, HELP, nullptr}, parse, calibrate);
}
