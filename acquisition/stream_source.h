// A board that streams its readings over a descriptor: a serial line or a TCP connection.
// One thread of the source's own reads the board; the tick only looks at what it published.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/source_registry.h"

struct stream_options {
    bool text = false; // decimal lines, not raw bytes
    bool mean = false; // each tick the mean of what came since the previous tick, not the newest
};

// "DEV@BAUD,text,mean" as its comma-separated parts.
std::vector<std::string> split_setting(const std::string &argument);
// Takes one option word ("text", "mean"); false for any other.
bool parse_stream_option(const std::string &word, stream_options &options);
constexpr const char STREAM_OPTIONS[] = "text, mean";

// How to reach the board, at start-up and again after it was lost.
class stream_link {
public:
    virtual ~stream_link() = default;
    // A non-blocking descriptor to read from, or -1 with why in error and what to do in way_out.
    virtual int open(std::string &error, std::string &way_out) = 0;
    // The board as messages name it: "/dev/ttyUSB0", "board.local:5000".
    virtual std::string name() const = 0;
    // The VANTOR_SOURCE value without its options: "serial:/dev/ttyUSB0@115200".
    virtual std::string setting() const = 0;
};

struct stream_timing {
    // A reading counts this long; after it, ticks take no sample until the next one.
    std::chrono::milliseconds hold{5000};
    std::chrono::milliseconds retry{1000};
    std::chrono::milliseconds ignored_report{60000};
};

// One line to the user, without its end; called on the source's own thread.
using stream_reporter = std::function<void(const std::string &line)>;
void report_on_stderr(const std::string &line);

// Opens the link once (a refusal when it cannot) and starts reading it.
source_opening open_stream_source(std::unique_ptr<stream_link> link, stream_options options,
                                  stream_timing timing = {}, stream_reporter report = report_on_stderr);

// "17:47:15" in local time.
std::string local_clock_time(std::chrono::system_clock::time_point when);
// "47 s", "1 min 47 s", "2 h 5 min".
std::string spoken_duration(std::chrono::seconds length);
