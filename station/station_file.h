// The station's description: where it stands, what it receives, how its readings become solar
// flux units, and how it reaches a broker. One TOML file, named by VANTOR_STATION for the station
// and by --station-file for the tools; every key optional, none unknown.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class detector_kind { linear, log };

// How the dish meets the sun: a fixed one is a drift scan (the sun passes through its beam once a
// day), a tracking one follows the sun, so the quiet sun's flux changes only with the air it is
// seen through.
enum class antenna_mount { drift_scan, tracking };

// Two levels and a known flux on a day: each later day's readings are scaled by the latest one
// made on or before it.
struct station_calibration {
    int day = 0;           // days since 1970-01-01
    double sky = 0;        // the cold sky's reading (ADU)
    double sun = 0;        // the sun's reading at the chosen moment (ADU)
    double flux_sfu = 0;   // the sun's flux that day at the station's frequency
};

// Kept as given for the publisher that sends the readings on; checked here only as strings.
struct station_network {
    std::string broker;
    std::string user;
    std::string password_file;
    std::string ca_file;
};

struct station_site {
    double latitude = 0;  // degrees north
    double longitude = 0; // degrees east
    double altitude = 0;  // metres
};

struct station_description {
    std::string name;      // "" when not given
    std::string indicator; // "" when not given
    std::optional<station_site> site;
    std::optional<double> frequency_ghz;
    std::optional<double> antenna_diameter_m;
    antenna_mount mount = antenna_mount::drift_scan;
    std::optional<double> beam_deg; // the half-power beam width
    detector_kind detector = detector_kind::linear;
    double db_per_adu = 0; // a log detector's dB a converter step
    std::vector<station_calibration> calibrations; // by date, oldest first
    int calibration_max_age_days = 90; // an older latest calibration is said to be so
    station_network network;
};

// Reads and checks the file. "" or one line naming the file, the line and the key, and what to
// give instead ("station.toml:4: latitude: 95 is not ...").
std::string read_station_file(const std::string &path, station_description &station);

// The same checks on a description given as its text (one published to the archive, say); name
// is what the message calls it. A text larger than a station's file may be is refused.
std::string read_station_text(const std::string &name, const std::string &text, station_description &station);

// The description as a station's file, written by the TOML library that reads it, every key the
// description has but the [network] section: the text is for others (the archive keeps it), and
// never holds the station's login.
std::string station_file_text(const station_description &station);

// The file's text with the addition (a table) at its end, for the caller to write whole: what it
// held is kept as it was, comments too. "" or why not (the file would not read back).
std::string station_file_with(const std::string &path, const std::string &addition, std::string &text);

// The calibration that holds on the day (days since 1970-01-01): the latest made on or before it.
const station_calibration *calibration_of_day(const station_description &station, int day);

// The file the station's VANTOR_STATION setting names, read into station: "" when it is read, or
// when the setting is unset or empty (station then left as it is; described false); else the
// refusal, as above.
std::string read_station_setting(const char *path, station_description &station, bool &described);
