/*
 * Checks how VANTOR_* environment values become station settings, and which refusal comes back
 * when a value is not understood. The first cases call one reader at a time, with nullptr standing
 * for an unset variable, and compare the returned refusal, empty on success, with what the reader
 * filled in. Later cases run read_station_settings over a whole environment through a lookup
 * function, which also covers the order of refusals and settings that depend on each other. Those
 * lookups share the globals environment and asked, so a test using look_up must fill environment
 * before it reads. The last case scans a raw environment list for misspelt names.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "acquisition/sampling.h"
#include "app/settings.h"

namespace {

// The accepted words are exact: "ON" is refused although "on" is taken, and an empty value is
// refused although an unset one is not. A refused value must still leave the log off.
TEST(Settings, LogFromTheStart)
{
    struct {
        const char *value;
        bool understood;
        bool at_start;
    } const cases[] = {
        {nullptr, true, false}, {"off", true, false}, {"on", true, true},
        {"ON", false, false},   {"yes", false, false}, {"", false, false},
    };
    for (const auto &c : cases) {
        // Starts at true, the opposite of what most rows expect, so a reader that returns without
        // writing its result fails here.
        bool at_start = true;
        const std::string refusal = read_log_setting(c.value, at_start);
        EXPECT_EQ(refusal.empty(), c.understood) << (c.value ? c.value : "unset") << ": " << refusal;
        EXPECT_EQ(at_start, c.at_start);
    }
    bool at_start;
    // The newline in the value comes back as a backslash and an n, which keeps the refusal on one
    // line.
    EXPECT_EQ(read_log_setting("of\nf", at_start), "vantor: VANTOR_LOG=of\\nf is not understood (use VANTOR_LOG=on "
                                                  "to log from the start, or VANTOR_LOG=off)");
}

TEST(Settings, SnapshotEverySoManySeconds)
{
    struct {
        const char *value;
        int seconds; // 0: refused, or no snapshots when unset
        // nullptr marks a refused row. The seconds can't do that, because they are 0 for an unset
        // variable too, where the reading succeeds and the default path is expected.
        const char *path;
    } const cases[] = {
        {nullptr, 0, "vantor.png"},
        {"60", 60, "vantor.png"},
        {"1:/var/www/html/sun.png", 1, "/var/www/html/sun.png"},
        {"86400:day.png", 86400, "day.png"},
        {"0", 0, nullptr},
        {"86401", 0, nullptr},
        {"-5", 0, nullptr},
        {"60s", 0, nullptr},
        {"60:", 0, nullptr},
        {":x.png", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        // Made anew for each row, so a path or interval from the row before can't make this one
        // pass.
        snapshot_setting setting;
        const std::string refusal = read_snapshot_setting(c.value, setting);
        const char *shown = c.value ? c.value : "unset";
        // The value is refused on either side of the range: 0 and 86401 fail while 1 and 86400
        // pass. After a refusal only the wording is checked, not what is left in the setting.
        if (!c.path) {
            EXPECT_NE(refusal.find("vantor: VANTOR_SNAPSHOT="), std::string::npos) << shown;
            EXPECT_NE(refusal.find("SECONDS from 1 to 86400"), std::string::npos) << shown;
            continue;
        }
        EXPECT_EQ(refusal, "") << shown;
        EXPECT_EQ(setting.seconds, c.seconds) << shown;
        EXPECT_EQ(setting.path, c.path) << shown;
    }
}

// The settings that a restart keeps, and the words of the two choices: what each value gives,
// and the refusal for each value that is not understood.
TEST(Settings, IntervalZoomKeysAndScreen)
{
    struct {
        const char *variable;
        const char *value;
        int gives; // the interval's milliseconds, the zoom, or the choice's position; -1: refused
    } const cases[] = {
        {"VANTOR_INTERVAL", nullptr, 500}, {"VANTOR_INTERVAL", "100", 100}, {"VANTOR_INTERVAL", "64000", 64000},
        {"VANTOR_INTERVAL", "200", -1},    {"VANTOR_INTERVAL", "0", -1},    {"VANTOR_INTERVAL", "500ms", -1},
        {"VANTOR_INTERVAL", "", -1},       {"VANTOR_ZOOM", nullptr, 2},     {"VANTOR_ZOOM", "1", 1},
        {"VANTOR_ZOOM", "10", 10},         {"VANTOR_ZOOM", "0", -1},        {"VANTOR_ZOOM", "11", -1},
        {"VANTOR_ZOOM", "x", -1},          {"VANTOR_KEYS", nullptr, 0},     {"VANTOR_KEYS", "all", 0},
        {"VANTOR_KEYS", "commands", 1},    {"VANTOR_KEYS", "none", -1},     {"VANTOR_SCREEN", nullptr, 0},
        {"VANTOR_SCREEN", "full", 0},      {"VANTOR_SCREEN", "window", 1},  {"VANTOR_SCREEN", "none", 2},
        {"VANTOR_SCREEN", "Window", -1},
    };
    for (const auto &c : cases) {
        const std::string variable = c.variable;
        std::string refusal;
        int gives = 0;
        if (variable == "VANTOR_INTERVAL") {
            // The reader gives a position in acquisition_interval, not milliseconds. Looking it up
            // in the table turns it back into the number the row holds, so "100" must lead to the
            // entry 100, and 200 is refused because the table has no such entry.
            int index = 0;
            refusal = read_interval_setting(c.value, index);
            gives = acquisition_interval[index];
        } else if (variable == "VANTOR_ZOOM") {
            refusal = read_zoom_setting(c.value, gives);
        } else if (variable == "VANTOR_KEYS") {
            unused_keys policy;
            refusal = read_keys_setting(c.value, policy);
            // The rows hold the enumerator's position, so they depend on the order in which the
            // enum declares its values: "all" must be 0 and "commands" 1. Reordering the enum
            // breaks these rows even if the reader still works.
            gives = static_cast<int>(policy);
        } else {
            screen_kind kind;
            refusal = read_screen_setting(c.value, kind);
            gives = static_cast<int>(kind);
        }
        const std::string shown = variable + "=" + (c.value ? c.value : "(unset)");
        if (c.gives < 0) {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // refusal begins with the prefix.
            EXPECT_EQ(refusal.rfind("vantor: " + variable + "=", 0), 0u) << shown << ": " << refusal;
            EXPECT_NE(refusal.find(" is not understood (use "), std::string::npos) << refusal;
            continue;
        }
        EXPECT_EQ(refusal, "") << shown;
        EXPECT_EQ(gives, c.gives) << shown;
    }
    // Left without a value because only the refusal is compared in the two checks below. They pin
    // the full text, including the list of accepted values, so adding an interval or a screen kind
    // means changing these strings.
    int index;
    EXPECT_EQ(read_interval_setting("200", index),
              "vantor: VANTOR_INTERVAL=200 is not understood (use milliseconds, one of 100, 250, 500, 1000, 2500, "
              "5000, 10000, 15000, 30000, 64000)");
    screen_kind kind;
    EXPECT_EQ(read_screen_setting("tv", kind), "vantor: VANTOR_SCREEN=tv is not understood (use "
                                                 "VANTOR_SCREEN=full, VANTOR_SCREEN=window, VANTOR_SCREEN=none)");
}

TEST(Settings, WebViewAddressAndPort)
{
    struct {
        const char *value;
        bool on; // false: refused, or no web view when unset
        const char *address;
        int port;
    } const cases[] = {
        {nullptr, false, "127.0.0.1", 0},
        {"8080", true, "127.0.0.1", 8080},
        {"0", true, "127.0.0.1", 0},
        {"0.0.0.0:8080", true, "0.0.0.0", 8080},
        {"192.168.1.20:80", true, "192.168.1.20", 80},
        {"localhost:8080", true, "127.0.0.1", 8080},
        {"[::]:8080", true, "::", 8080},
        {"[::1]:65535", true, "::1", 65535},
        {"65536", false, nullptr, 0},
        {"-1", false, nullptr, 0},
        {"", false, nullptr, 0},
        {":8080", false, nullptr, 0},
        {"::1:8080", false, nullptr, 0},
        {"[::1]", false, nullptr, 0},
        {"station.local:8080", false, nullptr, 0},
        {"127.0.0.1:", false, nullptr, 0},
        {"127.0.0.1:80 ", false, nullptr, 0},
        {"http://127.0.0.1:8080", false, nullptr, 0},
    };
    for (const auto &c : cases) {
        http_setting setting;
        const std::string refusal = read_http_setting(c.value, setting);
        const std::string shown = c.value ? c.value : "(unset)";
        // Checked before the refused rows are left behind: a value that is not understood must not
        // switch the web view on. Port 0 is no refusal, so the row "0" expects it on.
        EXPECT_EQ(setting.on, c.on) << shown;
        if (!c.address) {
            EXPECT_EQ(refusal.rfind("vantor: VANTOR_HTTP=", 0), 0u) << shown << ": " << refusal;
            EXPECT_NE(refusal.find("use VANTOR_HTTP=[ADDR:]PORT"), std::string::npos) << refusal;
            continue;
        }
        EXPECT_EQ(refusal, "") << shown;
        EXPECT_EQ(setting.address, c.address) << shown;
        EXPECT_EQ(setting.port, c.port) << shown;
    }
}

// The environment the station's settings are read from in a case.
std::map<std::string, std::string> environment;

// Stands in for getenv: nullptr when the name is not set, otherwise a pointer into the string held
// by the map. The pointer is good only until environment is next assigned, so a reader must copy
// what it wants to keep.
const char *look_up(const char *name)
{
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
}

TEST(Settings, AllReadInOnePassWithTheFirstRefusal)
{
    struct {
        std::map<std::string, std::string> variables;
        const char *refusal; // how the line begins; "" when all are understood
        const char *source;
        screen_kind screen;
        // Without a screen the log starts on by default, but an explicit VANTOR_LOG=off wins over
        // that. The two rows with VANTOR_SCREEN=none differ only in this.
        bool log_at_start;
        int zoom;
    } const cases[] = {
        {{}, "", "", screen_kind::full, false, FIRST_VERTICAL_ZOOM},
        {{{"VANTOR_SOURCE", "sim:7"}, {"VANTOR_ZOOM", "5"}}, "", "sim:7", screen_kind::full, false, 5},
        // The source is judged as it is opened, after every setting here.
        {{{"VANTOR_SOURCE", "telepathy"}}, "", "telepathy", screen_kind::full, false, FIRST_VERTICAL_ZOOM},
        {{{"VANTOR_SCREEN", "none"}}, "", "", screen_kind::none, true, FIRST_VERTICAL_ZOOM},
        {{{"VANTOR_SCREEN", "none"}, {"VANTOR_LOG", "off"}}, "", "", screen_kind::none, false, FIRST_VERTICAL_ZOOM},
        {{{"VANTOR_SCREEN", "window"}, {"VANTOR_LOG", "on"}}, "", "", screen_kind::window, true, FIRST_VERTICAL_ZOOM},
        // The first refused in --help's order.
        {{{"VANTOR_HTTP", "x"}, {"VANTOR_ZOOM", "0"}, {"VANTOR_SCREEN", "tv"}}, "vantor: VANTOR_HTTP=x ", "",
         screen_kind::full, false, FIRST_VERTICAL_ZOOM},
        {{{"VANTOR_SCREEN", "tv"}, {"VANTOR_ZOOM", "0"}}, "vantor: VANTOR_ZOOM=0 ", "", screen_kind::full, false,
         FIRST_VERTICAL_ZOOM},
        {{{"VANTOR_ALERT", "alert.sh"}}, "vantor: VANTOR_ALERT=alert.sh ", "", screen_kind::full, false,
         FIRST_VERTICAL_ZOOM},
    };
    for (const auto &c : cases) {
        environment = c.variables;
        station_settings settings;
        const std::string refusal = read_station_settings(look_up, settings);
        const std::string shown = c.variables.empty() ? "nothing set" : c.variables.begin()->first + " and others";
        // Every string begins with "", so for rows that expect success this check passes whatever
        // came back. The next one makes sure that those rows really got no refusal, and the others
        // did.
        EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << shown << ": " << refusal;
        EXPECT_EQ(refusal.empty(), *c.refusal == '\0') << shown << ": " << refusal;
        // Fields are compared only after a full success; the values in a refused row just fill the
        // table.
        if (!refusal.empty())
            continue;
        EXPECT_EQ(settings.source, c.source) << shown;
        EXPECT_EQ(settings.screen, c.screen) << shown;
        EXPECT_EQ(settings.log_at_start, c.log_at_start) << shown;
        EXPECT_EQ(settings.zoom, c.zoom) << shown;
    }
}

// A value other than the default for each setting lands in its own field: a row whose reader
// fills another setting's field would leave one of these at its default.
TEST(Settings, EachSettingFillsItsOwnField)
{
    // The program is given as /bin/sh, an absolute path to a file that a Unix system has, since
    // the row with a bare alert.sh above is refused.
    environment = {{"VANTOR_SOURCE", "sim:3"},       {"VANTOR_LOG", "on"},          {"VANTOR_SNAPSHOT", "30:sun.png"},
                   {"VANTOR_HTTP", "8080"},          {"VANTOR_INTERVAL", "1000"},   {"VANTOR_ZOOM", "7"},
                   {"VANTOR_KEYS", "commands"},      {"VANTOR_SCREEN", "window"},   {"VANTOR_ALERT", "/bin/sh"},
                   {"VANTOR_STATION", "shed.toml"}};
    station_settings settings;
    ASSERT_EQ(read_station_settings(look_up, settings), "");
    EXPECT_EQ(settings.source, "sim:3");
    EXPECT_TRUE(settings.log_at_start);
    EXPECT_EQ(settings.snapshot.seconds, 30);
    EXPECT_EQ(settings.snapshot.path, "sun.png");
    EXPECT_TRUE(settings.http.on);
    EXPECT_EQ(settings.http.port, 8080);
    EXPECT_EQ(acquisition_interval[settings.interval_index], 1000);
    EXPECT_EQ(settings.zoom, 7);
    // The word commands in the variable corresponds to the enumerator ignored: keys without a
    // command do nothing.
    EXPECT_EQ(settings.unused, unused_keys::ignored);
    EXPECT_EQ(settings.screen, screen_kind::window);
    EXPECT_EQ(settings.alert_program, "/bin/sh");
    EXPECT_EQ(settings.station_file, "shed.toml");
}

std::set<std::string> asked;

// Records the name and answers that it is unset. An unset variable is not refused, so reading goes
// on past the first setting and asks for them all.
const char *note_asked(const char *name)
{
    asked.insert(name);
    return nullptr;
}

TEST(Settings, EveryVariableReadIsANamedSetting)
{
    station_settings settings;
    ASSERT_EQ(read_station_settings(note_asked, settings), "");
    std::set<std::string> named;
    for (const station_setting &setting : STATION_SETTINGS)
        named.insert(setting.name);
    // Comparing whole sets catches a difference in both directions. A name asked for twice counts
    // once.
    EXPECT_EQ(asked, named) << "a setting read but not named would be called unknown, and the other way round";
}

TEST(Settings, AVariableThatIsNoSettingIsSaidWithTheNearest)
{
    // Laid out as the process environment is: NAME=value strings ended by nullptr. PATH and the
    // lower-case name lack the VANTOR_ prefix and are passed over, VANTOR_INTERVAL is a known
    // name, and the last entry has no equals sign but is still judged by its name.
    const char *const environment_of_a_shed[] = {
        "PATH=/usr/bin", "VANTOR_INTERVALL=250", "VANTOR_INTERVAL=500", "VANTOR_HTTPS=8080",
        "VANTOR_=x", "vantor_log=on", "VANTOR_SORUCE", nullptr,
    };
    // The lines follow the order of the environment. For VANTOR_ the suggestion is VANTOR_LOG,
    // which needs just three more letters, fewer than the other setting names used in these tests.
    EXPECT_EQ(unknown_setting_lines(environment_of_a_shed),
              (std::vector<std::string>{
                  "vantor: VANTOR_INTERVALL is not a setting (did you mean VANTOR_INTERVAL?)",
                  "vantor: VANTOR_HTTPS is not a setting (did you mean VANTOR_HTTP?)",
                  "vantor: VANTOR_ is not a setting (did you mean VANTOR_LOG?)",
                  "vantor: VANTOR_SORUCE is not a setting (did you mean VANTOR_SOURCE?)",
              }));
}

} // namespace
