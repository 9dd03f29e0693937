#include "plot/station_option.h"

#include "logs/time_zone.h"

std::string read_station_option(const parsed_command &command, station_description &station)
{
    if (!command.has("--station-file"))
        return "";
    return read_station_file(command.options.at("--station-file"), station);
}

double midnight_instant(int day)
{
    local_clock clock;
    return static_cast<double>(clock.at(day, 0).hundredths) / 100.0;
}
