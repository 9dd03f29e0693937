/*
 * Turns a numeric address and a port into a listening, non-blocking TCP socket, or into a sentence
 * saying why that failed. The form of the address picks the family; the socket is then created,
 * given its options, bound and set listening, in that order. The descriptor goes into the result
 * only once all of this has worked, and from then on the caller has to close it.
 */
#include "web/listening_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Room for the clients arriving at once, past which the kernel turns them away.
constexpr int PENDING_CONNECTIONS = 64;

std::string reason_of(int error)
{
    switch (error) {
    case EADDRINUSE:
        return "the port is in use, by another station or another program";
    case EACCES:
        return "ports below 1024 need root; take 8080, say";
    case EADDRNOTAVAIL:
        return "not an address of this computer";
    default:
        return std::strerror(error);
    }
}

// Port 0 lets the system choose, so the number is read back from the socket; 0 comes back if it
// cannot be read.
int bound_port(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
}

} // namespace

listening_socket listen_on(const std::string &address, int port)
{
    listening_socket result;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    // inet_pton takes numeric forms only, so a host name ends in the error below and no name
    // lookup can delay the start.
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
    } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        result.ipv6 = true;
    } else {
        result.error = "not a numeric address";
        return result;
    }
    const int fd = socket(result.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    // A station that restarts at once finds its port free, though the last run's connections linger.
    const int on = 1;
    const int off = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (result.ipv6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    const bool bound = result.ipv6 ? bind(fd, reinterpret_cast<sockaddr *>(&v6), sizeof v6) == 0
                                   : bind(fd, reinterpret_cast<sockaddr *>(&v4), sizeof v4) == 0;
    // When bind fails, listen is not tried, so errno belongs to the step that failed. It is read
    // before close, which could overwrite it.
    if (!bound || listen(fd, PENDING_CONNECTIONS) != 0) {
        result.error = reason_of(errno);
        close(fd);
        return result;
    }
    result.fd = fd;
    result.port = bound_port(fd);
    return result;
}
