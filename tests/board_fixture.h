// Fake ADC boards for the stream sources: on a pseudo-terminal behind a symbolic link (so that the
// board can be unplugged and plugged back in under the same name) and on a loopback TCP socket.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/stream_source.h"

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
