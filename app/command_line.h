// The command line: resolution, log file name and the optional "nowarning".
#pragma once

struct resolution {
    const char *name;
    int width;
    int height;
};

constexpr const char USAGE_FORMAT[] =
    "Usage: %s <320x200 / 640x480 / 800x600 / 1024x768> <log_file_name> [nowarning]\n";

// The mode for an exact, case-sensitive name; null when the name is none of the four.
const resolution *find_resolution(const char *name);

// The caution screen is left out only for a third argument of exactly "nowarning".
bool caution_wanted(int argc, char **argv);

// Logos are left out at 320x200, where they would cover the status fields.
bool logos_wanted(const resolution &mode);
