// The serial ADC source, exposed for its tests.
#pragma once

#include <cstddef>
#include <string>

#include "acquisition/converter_source.h"

struct serial_setting {
    std::string device;
    long baud = 9600;
    bool text = false;
};

// Parses "DEV[@BAUD][,text]"; on failure says why in error.
bool parse_serial_setting(const std::string &argument, serial_setting &setting, std::string &error);

class serial_source : public converter_source {
public:
    serial_source(int fd, bool text);
    ~serial_source() override;
    // Drains what waits and returns the newest reading, or the previous one when nothing came.
    int read() override;

private:
    void take_text_byte(unsigned char byte);
    void take_line();

    int fd_;
    bool text_;
    int value_ = 0;
    char line_[32];
    std::size_t line_length_ = 0;
    bool line_too_long_ = false;
};
