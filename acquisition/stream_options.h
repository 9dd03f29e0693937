// How a board's stream is read: the option words after the commas of a serial: or tcp: setting.
#pragma once

#include <string>
#include <vector>

// Text lines or raw bytes: said by the user, or found from what the board sends first.
enum class stream_kind { undecided, text, raw };

struct stream_options {
    stream_kind kind = stream_kind::undecided;
    bool mean = false;    // each tick the mean of what came since the previous tick, not the newest
    int full_scale = 255; // max=N: a text reading is 0 to N, scaled to the station's 0-255
    int field = 0;        // field=K: the reading is the K-th number of a line; 0: a line is one number
};

constexpr int LARGEST_FULL_SCALE = 65535;
constexpr int MOST_FIELDS = 16;
constexpr const char STREAM_OPTIONS[] = "text, raw, mean, max=N, field=K";

// "DEV@BAUD,text,mean" as its comma-separated parts.
std::vector<std::string> split_setting(const std::string &argument);

// Takes the option words (text, raw, mean, max=N, field=K), each at most once; false with why in
// error. max and field read text lines: they make the stream text, and a raw one is refused.
bool parse_stream_options(const std::vector<std::string> &words, stream_options &options, std::string &error);

// The option words for this stream read as text with another full scale: ",text,mean,field=2,max=1023".
std::string text_options_with_full_scale(const stream_options &options, int full_scale);
