// The command line: resolution, log file name and the optional "nowarning".
#pragma once

#include <string>

struct resolution {
    const char *name;
    int width;
    int height;
};

constexpr const char USAGE_FORMAT[] =
    "Usage: %s <320x200 / 640x480 / 800x600 / 1024x768> <log_file_name> [nowarning]\n";

// The mode for an exact, case-sensitive name; null when the name is none of the four.
const resolution *find_resolution(const char *name);

// The caution screen is left out only for a third argument of exactly "nowarning", or "/nowarning"
// as the caution screen's own text spells it.
bool caution_wanted(int argc, char **argv);

// "--help" or "--version" as the only argument; anything else is the station's command line.
enum class information_request { none, help, version };
information_request information_asked(int argc, char **argv);
// The usage, the settings, the keys and the signals.
std::string help_text(const char *program);
// "vantor 1.0.0"
std::string version_text();

// Logos are left out at 320x200, where they would cover the status fields.
bool logos_wanted(const resolution &mode);
