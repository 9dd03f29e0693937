#include "app/command_line.h"

#include <cstdio>
#include <cstring>

namespace {

const resolution resolutions[] = {
    {"320x200", 320, 200},
    {"640x480", 640, 480},
    {"800x600", 800, 600},
    {"1024x768", 1024, 768},
};

} // namespace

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
    return !(argc > 3 && (std::strcmp(argv[3], "nowarning") == 0 || std::strcmp(argv[3], "/nowarning") == 0));
}

information_request information_asked(int argc, char **argv)
{
    if (argc != 2)
        return information_request::none;
    if (std::strcmp(argv[1], "--help") == 0)
        return information_request::help;
    if (std::strcmp(argv[1], "--version") == 0)
        return information_request::version;
    return information_request::none;
}

std::string help_text(const char *program)
{
    char usage[256];
    std::snprintf(usage, sizeof usage, USAGE_FORMAT, program);
    return std::string(usage) + R"(
The acquisition and display station of a small solar radio telescope: samples the converter at an
interval, shows the readings live as a strip chart, and logs them while logging is on. The log's name
may hold strftime conversions for a file a day ("flux-%Y-%m-%d.log"); "nowarning" (or "/nowarning")
leaves out the caution screen.

Settings (environment):
  VANTOR_SOURCE=SOURCE        parport[:DEV], ioport, serial:DEV[@BAUD][,OPTION]..., tcp:HOST:PORT[,OPTION]...,
                              file:PATH or sim[:SEED]; OPTION: text, raw, mean, max=N or field=K; unset: the
                              parallel port
  VANTOR_LOG=on|off           log from the start (a log that cannot be opened is refused)
  VANTOR_SNAPSHOT=S[:PATH]    the screen as a PNG every S seconds (vantor.png)
  VANTOR_HTTP=[ADDR:]PORT     the web view: a live page, the readings as a stream, the logs
                              (ADDR 127.0.0.1 unless given; 0.0.0.0 for the local network)
  VANTOR_INTERVAL=MS          the interval at start: 100, 250, 500, 1000, 2500, 5000, 10000, 15000,
                              30000 or 64000 (500)
  VANTOR_ZOOM=N               the chart's vertical zoom at start, 1 to 10 (2)
  VANTOR_KEYS=all|commands    all: a key that no command uses ends the station; commands: it is only said
  VANTOR_SCREEN=full|window|none
                              the whole screen, a window, or no X server at all (logging starts on)
  VANTOR_ALERT=PROGRAM        an absolute path, run with a JSON line for each burst and trouble
  VANTOR_STATION=FILE         the station's description (site, frequency, calibration): vantor-station(5)
  TZ=UTC                      time stamps in UT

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
