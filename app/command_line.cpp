#include "app/command_line.h"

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
    return !(argc > 3 && std::strcmp(argv[3], "nowarning") == 0);
}

bool logos_wanted(const resolution &mode)
{
    return std::strcmp(mode.name, "320x200") != 0;
}
