/*
 * Checks the reader and writer of a station's TOML description through their results: an empty
 * string for success, otherwise a one-line message that begins with the source and line. The
 * fixture writes each text to a file in its own directory and reads it back into a
 * station_description the test owns, so one helper serves both good and bad input. The tests go
 * from a full description and its defaults to refusals, unreadable paths and the published text's
 * round trip. They end with the same checks reached from a string in memory and from the station's
 * setting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "file_fixture.h"
#include "station/station_file.h"

namespace {

// The calibrations stand with December before November, so that a reader which keeps the file's
// order fails. Mount, detector and maximum age differ from the defaults (tracking, log and 120
// against drift_scan, linear and 90), so a key that is skipped shows. Top-level keys must come
// before [antenna], since TOML gives a key to the last table opened above it.
const char FULL[] = R"(name = "Shed dish"
indicator = "VANT1"
latitude = 47.37
longitude = 8.55
altitude = 410
frequency_ghz = 11.2
calibration_max_age_days = 120
[antenna]
diameter_m = 0.8
mount = "tracking"
beam_deg = 2.5
[detector]
kind = "log"
db_per_adu = 0.1
[[calibration]]
date = 2026-12-20
sky = 60.0
sun = 180.0
flux_sfu = 280.0
[[calibration]]
date = 2026-11-02
sky = 58
sun = 170
flux_sfu = 250
[network]
broker = "mqtts://broker.example:8883"
user = "shed"
password_file = "/etc/vantor/broker-password"
ca_file = "/etc/ssl/certs/broker.pem"
)";

// GoogleTest builds a new fixture object for each test, so no test sees a station.toml left by
// another.
class StationFile : public ::testing::Test {
protected:
    // Returns the reader's message unchanged, empty on success. Each call writes to the same path,
    // so a later call in one test replaces the earlier text, and the expected messages can be
    // built from that one path.
    std::string read(const std::string &text, station_description &station)
    {
        write_file(dir.file("station.toml"), text);
        return read_station_file(dir.file("station.toml"), station);
    }

    temp_dir dir;
};

TEST_F(StationFile, EveryKeyIsRead)
{
    station_description station;
    // This has to be an ASSERT: the optionals dereferenced below hold values only if the read
    // succeeded.
    ASSERT_EQ(read(FULL, station), "");
    EXPECT_EQ(station.name, "Shed dish");
    EXPECT_EQ(station.indicator, "VANT1");
    ASSERT_TRUE(station.site);
    EXPECT_DOUBLE_EQ(station.site->latitude, 47.37);
    EXPECT_DOUBLE_EQ(station.site->longitude, 8.55);
    EXPECT_DOUBLE_EQ(station.site->altitude, 410);
    EXPECT_DOUBLE_EQ(*station.frequency_ghz, 11.2);
    EXPECT_DOUBLE_EQ(*station.antenna_diameter_m, 0.8);
    EXPECT_EQ(station.mount, antenna_mount::tracking);
    EXPECT_DOUBLE_EQ(*station.beam_deg, 2.5);
    EXPECT_EQ(station.detector, detector_kind::log);
    EXPECT_DOUBLE_EQ(station.db_per_adu, 0.1);
    EXPECT_EQ(station.calibration_max_age_days, 120);
    EXPECT_EQ(station.network.broker, "mqtts://broker.example:8883");
    EXPECT_EQ(station.network.user, "shed");
    EXPECT_EQ(station.network.password_file, "/etc/vantor/broker-password");
    EXPECT_EQ(station.network.ca_file, "/etc/ssl/certs/broker.pem");

    // Sorted by date, each day scaled by the latest made on or before it.
    ASSERT_EQ(station.calibrations.size(), 2u);
    // Days are counted from 1970-01-01: 2026-01-01 is day 20454, and 2 November lies 305 days
    // after it, which gives 20759. 20 December is 48 days later, 20807.
    const int november_2 = 20759, december_20 = 20807;
    EXPECT_EQ(station.calibrations[0].day, november_2);
    EXPECT_EQ(station.calibrations[1].day, december_20);
    // The December flux is checked beside its day to show that sorting moves a whole calibration,
    // not just its date.
    EXPECT_DOUBLE_EQ(station.calibrations[1].flux_sfu, 280.0);
    // A day before the first calibration has none, and the answer is null, so callers must check
    // for it. The other answers point into the station's own vector, and hold only while that
    // vector is left unchanged.
    EXPECT_EQ(calibration_of_day(station, november_2 - 1), nullptr);
    EXPECT_EQ(calibration_of_day(station, november_2), &station.calibrations[0]);
    // Day 20806 still takes November's calibration, though December's is just one day away: a
    // later calibration is not applied backwards.
    EXPECT_EQ(calibration_of_day(station, december_20 - 1), &station.calibrations[0]);
    EXPECT_EQ(calibration_of_day(station, december_20 + 30), &station.calibrations[1]);
}

TEST_F(StationFile, NothingIsRequired)
{
    station_description station;
    ASSERT_EQ(read("# a station not yet described\n", station), "");
    EXPECT_EQ(station.name, "");
    EXPECT_FALSE(station.site);
    EXPECT_FALSE(station.frequency_ghz);
    EXPECT_EQ(station.detector, detector_kind::linear);
    EXPECT_EQ(station.mount, antenna_mount::drift_scan);
    EXPECT_FALSE(station.beam_deg);
    EXPECT_TRUE(station.calibrations.empty());
    EXPECT_EQ(station.calibration_max_age_days, 90);

    // The site needs its two coordinates but not the altitude, which then counts as 0.
    ASSERT_EQ(read("latitude = -33\nlongitude = 151\n", station), "");
    ASSERT_TRUE(station.site);
    EXPECT_DOUBLE_EQ(station.site->altitude, 0);
}

TEST_F(StationFile, EachFaultIsOneLineWithTheFileTheLineAndTheKey)
{
    const struct {
        const char *text;
        const char *message; // after "PATH:"
    } cases[] = {
        {"name = \"a\"\ncolour = \"red\"\n", "2: colour: not a key of the station's file"},
        {"[antenna]\ndiameter_m = 0.8\ngain = 30\n", "3: antenna.gain: not a key"},
        {"[network]\nport = 1883\n", "2: network.port: not a key"},
        {"latitude = 95\nlongitude = 8\n", "1: latitude: give degrees north, a number from -90 to 90"},
        {"latitude = 47\nlongitude = \"8.5\"\n", "2: longitude: give degrees east, a number from -180 to 180"},
        {"latitude = 47\n", "1: latitude: the site needs both latitude and longitude"},
        {"altitude = 400\n", "1: altitude: an altitude without latitude and longitude"},
        {"frequency_ghz = 0\n", "1: frequency_ghz: give the frequency in GHz"},
        {"frequency_ghz = nan\n", "1: frequency_ghz: give the frequency in GHz"},
        {"name = \"\"\n", "1: name: give the station's name in quotes, 1 to 68 printable ASCII characters"},
        {"name = \"Z\xc3\xbcrich\"\n", "1: name: give the station's name"},
        {"indicator = \"vant\"\n", "1: indicator: give the report's station indicator"},
        {"indicator = \"VANTOR\"\n", "1: indicator: give the report's station indicator"},
        {"[detector]\nkind = \"square\"\n", "2: detector.kind: give \"linear\" or \"log\""},
        {"\n[detector]\nkind = \"log\"\n", "2: detector.db_per_adu: a log detector needs its dB a converter step"},
        {"antenna = 0.8\n", "1: antenna: give a table [antenna]"},
        {"[antenna]\nmount = \"equatorial\"\n", "2: antenna.mount: give \"fixed\" (a drift scan) or \"tracking\""},
        {"[antenna]\nbeam_deg = 0\n", "2: antenna.beam_deg: give the half-power beam width in degrees"},
        {"[[calibration]]\ndate = \"2026-12-20\"\nsky = 60\nsun = 180\nflux_sfu = 280\n",
         "2: calibration.date: give the day the calibration was made, a date"},
        {"[[calibration]]\ndate = 2026-12-20\nsky = 60\nsun = 180\n",
         "1: calibration: a calibration needs all of date, sky, sun and flux_sfu"},
        {"[[calibration]]\ndate = 2026-12-20\nsky = 60\nsun = 50\nflux_sfu = 280\n",
         "4: calibration.sun: the sun's reading must be above the sky's"},
        {"[[calibration]]\ndate = 2026-12-20\nsky = 60\nsun = 180\nflux_sfu = 280\nnoise = 2\n",
         "6: calibration.noise: not a key"},
        {"[[calibration]]\ndate = 2026-12-20\nsky = 60\nsun = 180\nflux_sfu = 280\n"
         "[[calibration]]\ndate = 2026-12-20\nsky = 61\nsun = 181\nflux_sfu = 281\n",
         "7: calibration.date: a second calibration of the same day"},
        {"calibration = 3\n", "1: calibration: give each calibration as a table [[calibration]]"},
        {"calibration_max_age_days = 0\n",
         "1: calibration_max_age_days: give the days a calibration is trusted for, a whole number from 1 to 36500"},
        {"calibration_max_age_days = 30.5\n", "1: calibration_max_age_days: give the days a calibration is trusted"},
        {"[network]\nbroker = 1883\n", "2: network.broker: give a string in quotes"},
        {"name = \"Shed\"\nlatitude = = 4\n", "2: not TOML ("},
    };
    for (const auto &c : cases) {
        station_description station;
        station.name = "untouched";
        const std::string wrong = read(c.text, station);
        const std::string path = dir.file("station.toml") + ":";
        // rfind with position 0 can match only at the start, so this is a prefix test. The
        // expected messages may therefore stop early, as the one for broken TOML does before the
        // parser's own words.
        EXPECT_EQ(wrong.rfind(path + c.message, 0), 0u) << c.text << "\n gave: " << wrong;
        EXPECT_EQ(wrong.find('\n'), std::string::npos) << wrong;
        // The first case gives a valid name before its unknown key, so a reader that filled the
        // station as it went along would leave "a" here.
        EXPECT_EQ(station.name, "untouched") << "a refused file changes nothing";
    }
}

TEST_F(StationFile, AFileThatCannotBeReadIsNamed)
{
    station_description station;
    const std::string missing = dir.file("none.toml");
    EXPECT_EQ(read_station_file(missing, station),
              "cannot read the station's file " + missing + " (No such file or directory); give the path of its TOML file");
    // A directory exists, so it gets a reason of its own instead of the system's error text. Only
    // the start of the message is compared.
    EXPECT_EQ(read_station_file(dir.path(), station).rfind("cannot read the station's file " + dir.path() +
                                                               " (not a regular file",
                                                           0),
              0u);
}

// The description a station publishes reads back as the same description, without the login; one
// with nothing given is still a file (never an empty text, which a retained message cannot be).
TEST_F(StationFile, ItsTextReadsBackAsTheSameDescriptionWithoutTheNetwork)
{
    station_description full;
    ASSERT_EQ(read(FULL, full), "");
    station_description bare;
    ASSERT_EQ(read("", bare), "");
    // The full description exercises the values, the bare one the absent optionals and the rule
    // that the text is never empty.
    for (const station_description *original : {&full, &bare}) {
        const std::string text = station_file_text(*original);
        SCOPED_TRACE(text);
        EXPECT_FALSE(text.empty());
        // The words are sought anywhere in the text, not just as keys, so a name or value added to
        // FULL outside [network] must not contain one of them.
        for (const char *secret : {"network", "broker", "user", "password", "ca_file"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        station_description read_back;
        ASSERT_EQ(read_station_text("published", text, read_back), "");
        EXPECT_EQ(read_back.name, original->name);
        EXPECT_EQ(read_back.indicator, original->indicator);
        EXPECT_EQ(read_back.site.has_value(), original->site.has_value());
        if (original->site) {
            // Exact equality is meant here, not EXPECT_DOUBLE_EQ: the text must carry enough
            // digits for each number to read back as the same double.
            EXPECT_EQ(read_back.site->latitude, original->site->latitude);
            EXPECT_EQ(read_back.site->longitude, original->site->longitude);
            EXPECT_EQ(read_back.site->altitude, original->site->altitude);
        }
        // Comparing the optionals themselves also covers the bare station, where both sides must
        // be empty.
        EXPECT_EQ(read_back.frequency_ghz, original->frequency_ghz);
        EXPECT_EQ(read_back.antenna_diameter_m, original->antenna_diameter_m);
        EXPECT_EQ(read_back.mount, original->mount);
        EXPECT_EQ(read_back.beam_deg, original->beam_deg);
        EXPECT_EQ(read_back.detector, original->detector);
        EXPECT_EQ(read_back.db_per_adu, original->db_per_adu);
        // The loop below indexes both vectors by the original's size, so a difference in length
        // must end the test first.
        ASSERT_EQ(read_back.calibrations.size(), original->calibrations.size());
        for (std::size_t at = 0; at < original->calibrations.size(); ++at) {
            const station_calibration &a = read_back.calibrations[at], &b = original->calibrations[at];
            EXPECT_EQ(std::make_tuple(a.day, a.sky, a.sun, a.flux_sfu), std::make_tuple(b.day, b.sky, b.sun, b.flux_sfu));
        }
        EXPECT_TRUE(read_back.network.broker.empty());
    }
}

TEST_F(StationFile, ATextIsCheckedAsAFileIs)
{
    station_description station;
    EXPECT_EQ(read_station_text("vantor/ST1/station", "latitude = 95\nlongitude = 8\n", station),
              "vantor/ST1/station:1: latitude: give degrees north, a number from -90 to 90");
    // 2 << 20 is 2,097,152 characters. A text of nothing but '#' is one valid TOML comment, so
    // only its size can be the reason for refusal, and the message names no line.
    EXPECT_EQ(read_station_text("vantor/ST1/station", std::string(2 << 20, '#'), station),
              "vantor/ST1/station: not a station's file (larger than 1 MB)");
}

TEST_F(StationFile, TheStationReadsTheFileItsSettingNames)
{
    station_description station;
    // Starts as true so that the first pass proves the call itself sets it to false.
    bool described = true;
    // The cast gives both list elements the type const char *, without which the loop's list would
    // not compile. An unset and an empty setting are alike: no error and no description.
    for (const char *unset : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(read_station_setting(unset, station, described), "");
        EXPECT_FALSE(described);
    }
    const std::string path = dir.file("station.toml");
    write_file(path, "name = \"Shed dish\"\nlatitude = 95\nlongitude = 8\n");
    // The message is the file reader's own, with the setting's name added at the end to show where
    // the path came from.
    EXPECT_EQ(read_station_setting(path.c_str(), station, described),
              path + ":2: latitude: give degrees north, a number from -90 to 90 (VANTOR_STATION)");
    write_file(path, "name = \"Shed dish\"\n");
    EXPECT_EQ(read_station_setting(path.c_str(), station, described), "");
    EXPECT_TRUE(described);
    EXPECT_EQ(station.name, "Shed dish");
}

} // namespace
