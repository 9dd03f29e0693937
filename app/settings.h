// The station's settings from the environment: checked at start-up, before anything is opened,
// so that a mistyped value is refused in one line instead of being ignored.
#pragma once

#include <string>
#include <vector>

#include "acquisition/sampling.h"
#include "display/strip_chart.h"

struct snapshot_setting {
    int seconds = 0; // 0: no snapshots
    std::string path = "vantor.png";
};

constexpr int LONGEST_SNAPSHOT_SECONDS = 86400;

// VANTOR_LOG: unset, "off" or "on" (open the log at start-up, as if F1 had been pressed).
// Returns the refusal line, or "" when the value is understood.
std::string read_log_setting(const char *value, bool &log_at_start);

// VANTOR_SNAPSHOT: unset, or SECONDS[:PATH]. Returns the refusal line, or "".
std::string read_snapshot_setting(const char *value, snapshot_setting &setting);

// VANTOR_INTERVAL: unset (500 ms), or one of the interval table's milliseconds; gives its index.
std::string read_interval_setting(const char *value, int &interval_index);

// VANTOR_ZOOM: unset (2), or the vertical zoom 1 to 10.
std::string read_zoom_setting(const char *value, int &zoom);

// VANTOR_KEYS: what a key that no command uses does.
enum class unused_keys {
    end_station, // "all", the default: it ends the station after its message
    ignored,     // "commands": only the message; a station left alone goes on
};
std::string read_keys_setting(const char *value, unused_keys &policy);

// VANTOR_SCREEN: where the panel is drawn.
enum class screen_kind {
    full,   // the whole screen, as the station always ran
    window, // an ordinary window of the mode's size on the desktop
    none,   // no X server: a memory bitmap, seen through the snapshot, the hard copy and the web view
};
std::string read_screen_setting(const char *value, screen_kind &kind);

// VANTOR_HTTP: unset (no web view), or [ADDR:]PORT. ADDR is an IPv4 address, an IPv6 one in
// brackets or localhost, 127.0.0.1 unless given; port 0 takes a free port, said at start.
struct http_setting {
    bool on = false;
    std::string address = "127.0.0.1";
    int port = 0;
};
std::string read_http_setting(const char *value, http_setting &setting);

// VANTOR_ALERT: unset (no alerts), or the absolute path of an executable file run for each alert
// (app/alerts.h). Nothing is looked up on the PATH and no shell runs it.
std::string read_alert_setting(const char *value, std::string &program);

// Every setting, read once in one place.
struct station_settings {
    std::string source; // VANTOR_SOURCE as given, checked only as the converter is opened; "": the parallel port
    screen_kind screen = screen_kind::full;
    bool log_at_start = false;
    snapshot_setting snapshot;
    int interval_index = FIRST_INTERVAL_INDEX;
    int zoom = FIRST_VERTICAL_ZOOM;
    unused_keys unused = unused_keys::end_station;
    http_setting http;
    std::string alert_program; // "": no alerts
    std::string station_file;  // VANTOR_STATION: the station's description, "" for none
};

// A setting: its name, how --help shows it, and its reader, which puts its value (null when unset)
// into the settings and gives "" or the refusal.
struct station_setting {
    const char *name;
    const char *value_form; // what --help shows after NAME=: "on|off"
    const char *help;       // what it does, its lines apart by '\n'
    std::string (*read)(const char *value, station_settings &settings);
};

// Every setting, a row each: they are read, known from a misspelt one and shown by --help from
// here, in this order. A new setting is a new row.
extern const std::vector<station_setting> STATION_SETTINGS;

// Reads them through lookup, in the table's order: "" when every one is understood, else the
// refusal of the first that is not. A station without a screen logs from the start unless
// VANTOR_LOG says otherwise: nobody can press F1 there.
std::string read_station_settings(const char *(*lookup)(const char *name), station_settings &settings);
// The program's lookup: the environment's value, null when unset.
const char *from_environment(const char *name);

// A line for each variable of the environment (NAME=VALUE, null-terminated, as environ) that starts
// with VANTOR_ and is not a setting, naming the setting nearest to it: a misspelt one would
// otherwise be ignored without a word. The station goes on.
std::vector<std::string> unknown_setting_lines(const char *const *environment);
