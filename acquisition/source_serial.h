// The forms of a serial board's setting, for the registry and its tests.
#pragma once

#include <memory>
#include <string>

#include "acquisition/stream_source.h"

struct serial_setting {
    std::string device;
    long baud = 9600;
    stream_options options;
};

// Parses "DEV[@BAUD][,OPTION]..." (also "DEV,text@BAUD"); on failure says why in error.
bool parse_serial_setting(const std::string &argument, serial_setting &setting, std::string &error);

// The line to the board, opened with its termios set-up at start-up and after each loss.
std::unique_ptr<stream_link> make_serial_link(serial_setting setting);
