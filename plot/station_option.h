// --station-file PATH, that every log tool takes: the station's description, and what the tools
// work out from it for a day of readings (the sun's elevation, the flux in solar flux units).
#pragma once

#include <string>

#include "plot/command_line.h"
#include "station/station_file.h"

// The file --station-file names, read into station (left empty without the option). "" or the
// refusal, naming the file, the line and the key. A latest calibration older than the file allows
// is said on standard error, once, the tool going on.
std::string read_station_option(const parsed_command &command, station_description &station);

// The instant of a day's local midnight (day number, calendar.h), in seconds since 1970, in the
// zone set with use_time_zone.
double midnight_instant(int day);
