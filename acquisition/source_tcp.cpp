// A board on the network (a WiFi microcontroller, say) that sends its readings over TCP.
#include "acquisition/source_tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "sample/descriptor.h"

namespace {

// The limit holds for each address, not for the whole attempt: a name with two silent addresses
// can keep open() waiting for about 6 s.
constexpr int CONNECT_TIMEOUT_MS = 3000;

// A board that loses power sends no FIN: probe an idle connection so that it is found dead in
// about half a minute and connected again.
void keep_alive(int fd)
{
    // The first probe goes out after 10 s without traffic and the others 5 s apart; with three
    // unanswered the connection fails after about 10 + 3 * 5 = 25 s. The results are not checked,
    // so a connection is still used if an option cannot be set.
    const int on = 1;
    const int idle_s = 10;
    const int interval_s = 5;
    const int probes = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// A connected non-blocking socket, or -1 with errno set.
int connect_to(const addrinfo &address)
{
    descriptor board(
        socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!board.is_open())
        return -1;
    // A non-blocking connect normally reports EINPROGRESS; the poll below then waits for the
    // outcome.
    if (connect(board.get(), address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS)
        return -1;
    pollfd writable = {board.get(), POLLOUT, 0};
    int failure = 0;
    socklen_t length = sizeof failure;
    const int ready = poll(&writable, 1, CONNECT_TIMEOUT_MS);
    // A timeout does not set errno, so it gets its own code. A socket also becomes writable when
    // its connect has failed, which is why SO_ERROR has to be read before the connection counts as
    // made.
    if (ready == 0)
        failure = ETIMEDOUT;
    else if (ready < 0 || getsockopt(board.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
        failure = errno;
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    keep_alive(board.get());
    return board.release();
}

class tcp_link : public stream_link {
public:
    explicit tcp_link(tcp_setting setting) : setting_(std::move(setting)) {}

    int open(std::string &error, std::string &way_out) override
    {
        // AF_UNSPEC asks for IPv4 and IPv6 addresses alike; SOCK_STREAM keeps the list to
        // TCP-style entries instead of repeating each address for other socket types.
        addrinfo wanted{};
        wanted.ai_family = AF_UNSPEC;
        wanted.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const int lookup = getaddrinfo(setting_.host.c_str(), setting_.port.c_str(), &wanted, &found);
        if (lookup != 0) {
            // With EAI_SYSTEM the cause is in errno; the other codes have their own texts from
            // gai_strerror.
            error = "cannot find converter board " + setting_.host + ": " +
                    (lookup == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(lookup));
            way_out = "check the board's name, or give its address, e.g. tcp:192.168.1.50:" + setting_.port;
            return -1;
        }
        int fd = -1;
        int failure = 0;
        // Tries the addresses in the resolver's order and stops at the first that connects. If
        // none does, the message gives the cause for the last one tried.
        for (const addrinfo *address = found; address && fd < 0; address = address->ai_next) {
            fd = connect_to(*address);
            // Kept at once, because freeaddrinfo and the message building may change errno. It has
            // a meaning only while fd is still -1.
            failure = errno;
        }
        freeaddrinfo(found);
        if (fd < 0) {
            error = "cannot connect to converter board at " + name() + ": " + std::strerror(failure);
            way_out = "is the board on the network and listening on port " + setting_.port + "?";
        }
        return fd;
    }

    std::string name() const override
    {
        // The setting holds an IPv6 host without brackets, so they are put back here: "::1" and
        // "5000" give "[::1]:5000", which parse_tcp_setting can read again.
        const bool v6 = setting_.host.find(':') != std::string::npos;
        return (v6 ? "[" + setting_.host + "]" : setting_.host) + ":" + setting_.port;
    }

    std::string setting() const override { return "tcp:" + name(); }

private:
    tcp_setting setting_;
};

bool valid_port(const std::string &port)
{
    // Five digits at most keeps stol within range, and digits only rules out signs and blanks.
    // "99999" passes this test and fails the range below.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long number = std::stol(port);
    return number >= 1 && number <= 65535;
}

} // namespace

bool parse_tcp_setting(const std::string &argument, tcp_setting &setting, std::string &error)
{
    setting = tcp_setting{};
    const std::vector<std::string> parts = split_setting(argument);
    const std::string &address = parts[0];
    // The last colon separates the port, so the colons of an IPv6 address stay in the host:
    // "[::1]:5000" splits into "[::1]" and "5000". A colon in first place means that the host is
    // missing.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        error = "give the board's host and port (VANTOR_SOURCE=tcp:HOST:PORT[,OPTION]...)";
        return false;
    }
    std::string host = address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    setting.host = host;
    setting.port = address.substr(colon + 1);
    if (!valid_port(setting.port)) {
        error = "port '" + setting.port + "' is not a number from 1 to 65535";
        return false;
    }
    return parse_stream_options({parts.begin() + 1, parts.end()}, setting.options, error);
}

std::unique_ptr<stream_link> make_tcp_link(tcp_setting setting)
{
    return std::make_unique<tcp_link>(std::move(setting));
}

source_opening open_tcp_source(const std::string &argument)
{
    tcp_setting setting;
    std::string error;
    if (!parse_tcp_setting(argument, setting, error))
        return refused_opening("cannot open converter tcp:" + argument + ": " + error);
    // Copied first, as the setting is moved from within the call below.
    const stream_options options = setting.options;
    return open_stream_source(make_tcp_link(std::move(setting)), options);
}
