#include "board_fixture.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

pty_board::pty_board(const std::string &link_path) : link_path_(link_path)
{
    plug_in();
}

pty_board::~pty_board()
{
    unplug();
}

void pty_board::plug_in()
{
    char name[128];
    termios raw;
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        ADD_FAILURE() << "no pseudo-terminal";
    std::remove(link_path_.c_str());
    if (symlink(name, link_path_.c_str()) != 0)
        ADD_FAILURE() << "cannot link " << link_path_;
}

// The link goes first, as udev removes a by-id name: left behind, it would name whichever
// pseudo-terminal next gets the same number, another test's board perhaps.
void pty_board::unplug()
{
    std::remove(link_path_.c_str());
    for (int *fd : {&master_, &slave_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void pty_board::send(const std::string &bytes)
{
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

tcp_board::tcp_board()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(address.sin_port);
}

tcp_board::~tcp_board()
{
    hang_up();
    close(listener_);
}

bool tcp_board::accept_station(std::chrono::milliseconds within)
{
    pollfd waiting = {listener_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(within.count())) != 1)
        return false;
    connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
}

void tcp_board::send(const std::string &bytes)
{
    ASSERT_EQ(::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

void tcp_board::hang_up()
{
    if (connection_ >= 0)
        close(connection_);
    connection_ = -1;
}

stream_reporter said_lines::reporter()
{
    return [this](const std::string &line) {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(line);
    };
}

std::vector<std::string> said_lines::all()
{
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
}

bool said_lines::wait_for(const std::string &part, std::chrono::milliseconds within)
{
    return eventually(
        [&] {
            for (const std::string &line : all()) {
                if (line.find(part) != std::string::npos)
                    return true;
            }
            return false;
        },
        within);
}

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
