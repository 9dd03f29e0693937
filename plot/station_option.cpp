/*
 * Loads the station's description for a command and finds the instant at which a local day begins.
 * A file that cannot be read stops the caller with a message, while an old calibration only causes
 * a notice.
 */
#include "plot/station_option.h"

#include <ctime>

#include "logs/time_zone.h"
#include "sample/stderr_line.h"
#include "station/calibration.h"

std::string read_station_option(const parsed_command &command, station_description &station)
{
    if (!command.has("--station-file"))
        return "";
    const std::string &path = command.options.at("--station-file");
    if (std::string wrong = read_station_file(path, station); !wrong.empty())
        return wrong;
    // Whole days since 1970 in UTC, so around local midnight this can differ by one from the local
    // date.
    const auto today = static_cast<int>(std::time(nullptr) / 86400);
    if (const std::string notice = old_calibration_notice(station, path, today); !notice.empty())
        say_on_stderr("%s: %s", command.program, notice.c_str());
    return "";
}

double midnight_instant(int day)
{
    local_clock clock;
    // The clock counts in hundredths of a second; dividing by 100.0 gives seconds as a double.
    return static_cast<double>(clock.at(day, 0).hundredths) / 100.0;
}
