// A board's bytes as readings: one raw byte a reading, or one decimal number 0-255 a text line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class stream_parser {
public:
    explicit stream_parser(bool text) : text_(text) {}

    // Hands every complete reading in these bytes to take, in order.
    void feed(const unsigned char *bytes, std::size_t count, const std::function<void(int)> &take);

    // Drops a line torn by a lost connection.
    void restart_line()
    {
        line_length_ = 0;
        line_too_long_ = false;
    }

    // Text lines that were not a number 0-255 since the last call, and the first of them.
    std::size_t take_ignored(std::string &example);

    // True once, for a raw stream whose first bytes look like decimal text lines.
    bool take_text_hint();

private:
    void take_text_byte(unsigned char byte, const std::function<void(int)> &take);
    void end_line(const std::function<void(int)> &take);
    void ignore_line();
    void watch_first_bytes(unsigned char byte);

    bool text_;
    char line_[32];
    std::size_t line_length_ = 0;
    bool line_too_long_ = false;

    std::size_t ignored_ = 0;
    std::string ignored_example_;

    std::size_t first_bytes_seen_ = 0;
    bool first_bytes_textual_ = true;
    bool first_bytes_have_newline_ = false;
    bool hint_given_ = false;
};

// The number a text line holds (blanks and a CR around it allowed), or -1 when it is not 0-255.
int parse_reading_line(const char *line, std::size_t length);
