/*
 * A small HTTP client for tests that talk to a server on this machine. exchange sends one request,
 * reads until the server closes and has the reply parsed, while event_reader keeps its connection
 * open and cuts the stream into events as bytes arrive. Both wait against a deadline, so a silent
 * server cannot block a test for good.
 */
#include "web_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connect_to_port(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

namespace {

// The deadline is a point in time, so repeated calls share one allowance. A closed connection
// counts as readable too; the recv that follows then reports the end.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting = {fd, POLLIN, 0};
    return left.count() > 0 && poll(&waiting, 1, static_cast<int>(left.count())) > 0;
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Without the HTTP/ prefix or the blank line after the headers, the reply comes back as
// default-constructed.
http_reply parse_reply(const std::string &whole)
{
    http_reply reply;
    const std::size_t end = whole.find("\r\n\r\n");
    if (whole.compare(0, 5, "HTTP/") != 0 || end == std::string::npos)
        return reply;
    reply.status = std::stoi(whole.substr(whole.find(' ') + 1, 3));
    std::size_t line = whole.find("\r\n") + 2;
    while (line < end) {
        const std::size_t next = whole.find("\r\n", line);
        const std::size_t colon = whole.find(':', line);
        // A line without a colon is skipped, since the colon found is then missing or in a later
        // line. Names are stored in lower case, and the value starts after the colon and one
        // blank.
        if (colon < next)
            reply.headers[lower(whole.substr(line, colon - line))] = whole.substr(colon + 2, next - colon - 2);
        line = next + 2;
    }
    reply.body = whole.substr(end + 4);
    return reply;
}

} // namespace

http_reply exchange(int port, const std::string &request)
{
    const int fd = connect_to_port(port);
    if (fd < 0)
        return {};
    std::string whole;
    // Without MSG_NOSIGNAL, a server that has already closed the connection would end the whole
    // test process with SIGPIPE.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char chunk[65536];
        ssize_t got;
        while (wait_readable(fd, deadline) && (got = recv(fd, chunk, sizeof chunk, 0)) > 0)
            whole.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return parse_reply(whole);
}

http_reply get(int port, const std::string &path, const std::string &headers)
{
    // The blank line that ends the request follows the extra headers directly, so each of them
    // must bring its own "\r\n".
    return exchange(port, "GET " + path + " HTTP/1.0\r\nHost: station\r\n" + headers + "\r\n");
}

event_reader::event_reader(int port, const std::string &headers, const std::string &path)
    : fd_(connect_to_port(port))
{
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: station\r\n" + headers + "\r\n";
    if (fd_ >= 0)
        send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
}

event_reader::~event_reader()
{
    if (fd_ >= 0)
        close(fd_);
}

// Does one recv at most. True means that bytes came, not that an event is complete, so callers
// look at events and call again.
bool event_reader::read_more(std::chrono::steady_clock::time_point deadline)
{
    char chunk[65536];
    if (fd_ < 0 || !wait_readable(fd_, deadline))
        return false;
    const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0)
        return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    if (!past_headers_) {
        // The headers may arrive in pieces; until their blank line is there, everything stays in
        // buffer_.
        const std::size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos)
            return true;
        status_line = buffer_.substr(0, buffer_.find("\r\n"));
        buffer_.erase(0, end + 4);
        past_headers_ = true;
    }
    // A blank line closes an event. A part of one left at the end waits in buffer_ for the next
    // call.
    for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos; buffer_.erase(0, end + 2)) {
        stream_event event;
        std::size_t line = 0;
        while (line < end) {
            const std::size_t next = std::min(buffer_.find('\n', line), end);
            const std::string text = buffer_.substr(line, next - line);
            if (text.rfind("event: ", 0) == 0)
                event.name = text.substr(7);
            else if (text.rfind("id: ", 0) == 0)
                event.id = text.substr(4);
            else if (text.rfind("data: ", 0) == 0)
                event.data = text.substr(6);
            line = next + 1;
        }
        // Blocks without data, such as a bare comment line, are dropped.
        if (!event.data.empty())
            events.push_back(event);
    }
    return true;
}
