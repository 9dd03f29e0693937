// Fake ADC boards for the stream sources: on a pseudo-terminal behind a symbolic link (so that the
// board can be unplugged and plugged back in under the same name), on a loopback TCP socket, and
// played against the stream reader on a clock of the test's own.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/stream_source.h"

// What a played board does at a moment of the test's clock: sends bytes, is lost, or is back.
struct board_event {
    enum action { send, lose, back };
    int at_ms;
    std::string bytes;
    action what = send;
};

// count events from start_ms, spacing_ms apart, the n-th sending produce(n).
std::vector<board_event> every(int start_ms, int spacing_ms, int count, const std::function<std::string(int)> &produce);
// The events of both, in the order of their moments.
std::vector<board_event> operator+(std::vector<board_event> first, const std::vector<board_event> &second);

struct played_board {
    // Each tick's reading, "-" for none, a run of one written "v*n": "0 25 255*3 -*2".
    std::string ticks;
    std::vector<std::string> said;
};

// The board /dev/ttyUSB0 (VANTOR_SOURCE=serial:/dev/ttyUSB0 and the options, e.g. ",text") played
// exactly, with a tick at the middle of every interval until until_ms: the events before a tick
// come first, and the reader looks at its clock at every tick.
played_board play_board(const std::string &options, const std::vector<board_event> &events, int interval_ms,
                        int until_ms);
// Ticks as play_board writes them, against an expectation where "#" is any reading.
bool ticks_match(const std::string &expected, const std::string &got);

class pty_board {
public:
    explicit pty_board(const std::string &link_path);
    ~pty_board();
    // The name the station opens: a symbolic link, like /dev/serial/by-id/...
    const std::string &path() const { return link_path_; }
    void send(const std::string &bytes);
    void unplug(); // the pseudo-terminal closed and its link gone
    void plug_in(); // a new pseudo-terminal, the link re-pointed to it

private:
    std::string link_path_;
    int master_ = -1;
    int slave_ = -1;
};

class tcp_board {
public:
    tcp_board();
    ~tcp_board();
    int port() const { return port_; }
    // Takes the station's connection; false when none came within the time.
    bool accept_station(std::chrono::milliseconds within = std::chrono::seconds(5));
    void send(const std::string &bytes);
    void hang_up();

private:
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
};

// The lines a stream source says, kept for the test to look at.
class said_lines {
public:
    stream_reporter reporter();
    bool wait_for(const std::string &part, std::chrono::milliseconds within = std::chrono::seconds(5));
    std::vector<std::string> all();

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Polls until the condition holds; false at the end of the time.
bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds within = std::chrono::seconds(5));
