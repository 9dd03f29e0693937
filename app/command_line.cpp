/*
 * Answers questions about the command line by exact string comparison and builds the help and
 * version texts. It keeps no changing state and prints nothing: callers get a pointer, a flag or a
 * string. The settings part of the help is generated from STATION_SETTINGS, so an entry added
 * there appears without a change here, while the keys, signals and exit statuses are fixed text
 * that must be kept in step by hand.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include "app/settings.h"

namespace {

const resolution resolutions[] = {
    {"320x200", 320, 200},
    {"640x480", 640, 480},
    {"800x600", 800, 600},
    {"1024x768", 1024, 768},
};

} // namespace

// The result points into the static table, so it stays valid for the whole run. The name must not
// be null, as strcmp reads it at once.
const resolution *find_resolution(const char *name)
{
    for (const resolution &mode : resolutions) {
        if (std::strcmp(name, mode.name) == 0)
            return &mode;
    }
    return nullptr;
}

bool caution_wanted(int argc, char **argv)
{
    // The count is tested first, so argv[3] is read only when it was given.
    return !(argc > 3 && (std::strcmp(argv[3], "nowarning") == 0 || std::strcmp(argv[3], "/nowarning") == 0));
}

information_request information_asked(int argc, char **argv)
{
    // With a further argument, "--help" is taken as a resolution name, which find_resolution does
    // not know.
    if (argc != 2)
        return information_request::none;
    if (std::strcmp(argv[1], "--help") == 0)
        return information_request::help;
    if (std::strcmp(argv[1], "--version") == 0)
        return information_request::version;
    return information_request::none;
}

namespace {

// "  NAME=VALUE", then what it does, each of its lines 30 characters in; it starts a line of its own
// when NAME=VALUE reaches that far.
std::string help_entry(const std::string &name_and_value, const std::string &help)
{
    constexpr std::size_t COLUMN = 30;
    const std::string margin(COLUMN, ' ');
    std::string entry = "  " + name_and_value;
    // "  TZ=UTC" has 8 characters and gets 22 spaces; 29 characters still leave one space, and
    // from 30 on the help moves to the next line.
    entry += entry.size() < COLUMN ? std::string(COLUMN - entry.size(), ' ') : "\n" + margin;
    for (const char letter : help)
        entry += letter == '\n' ? "\n" + margin : std::string(1, letter);
    return entry + "\n";
}

std::string setting_lines()
{
    std::string lines;
    for (const station_setting &setting : STATION_SETTINGS)
        lines += help_entry(std::string(setting.name) + "=" + setting.value_form, setting.help);
    return lines + help_entry("TZ=UTC", "time stamps in UT");
}

} // namespace

std::string help_text(const char *program)
{
    char usage[256];
    // A program path too long for the buffer cuts the usage short instead of overrunning it.
    std::snprintf(usage, sizeof usage, USAGE_FORMAT, program);
    return std::string(usage) + R"(
The acquisition and display station of a small solar radio telescope: samples the converter at an
interval, shows the readings live as a strip chart, and logs them while logging is on. The log's name
may hold strftime conversions for a file a day ("flux-%Y-%m-%d.log"); "nowarning" (or "/nowarning")
leaves out the caution screen.

Settings (environment):
)" + setting_lines() + R"(
Keys: F1 log on/off, F2 hard copy (vantor.bmp), F3 reset the markers (a separator in the log),
F4/F5 shorter/longer interval, - and + (keypad or main keyboard) zoom, Escape end.
Signals: SIGTERM, SIGINT, SIGHUP and SIGQUIT end the station as Escape does; with VANTOR_SCREEN=none,
SIGUSR1 does what F3 does and SIGUSR2 what F2 does.
Exit status: 0 after Escape or a stop signal, 1 for a wrong command line, a refused setting or
source, no display, or a lost display.
)";
}

std::string version_text()
{
    return std::string("vantor ") + VANTOR_VERSION;
}

bool logos_wanted(const resolution &mode)
{
    return std::strcmp(mode.name, "320x200") != 0;
}
