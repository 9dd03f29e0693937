// The sun's place and day as the station works them out, a line of questions at a time, for the
// comparison with astropy (e2e/test_sun.py):
//   at LAT LON ALT INSTANT      ->  ELEVATION AZIMUTH
//   day LAT LON ALT FROM TO     ->  RISE TRANSIT SET up|down|-   (instants, - for none)
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "station/sun_position.h"

namespace {

std::string instant_text(const std::optional<double> &instant)
{
    return instant ? std::to_string(*instant) : "-";
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string question;
        station_site site;
        words >> question >> site.latitude >> site.longitude >> site.altitude;
        if (question == "at") {
            double instant = 0;
            words >> instant;
            const sun_place place = sun_at(site, instant);
            std::printf("%.6f %.6f\n", place.elevation_deg, place.azimuth_deg);
        } else {
            double from = 0, to = 0;
            words >> from >> to;
            const sun_day day = sun_between(site, from, to);
            std::printf("%s %s %s %s\n", instant_text(day.rise).c_str(), instant_text(day.transit).c_str(),
                        instant_text(day.set).c_str(), day.up_all_day ? "up" : day.down_all_day ? "down" : "-");
        }
        std::fflush(stdout);
    }
}
