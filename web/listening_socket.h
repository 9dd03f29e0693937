// The web view's listening socket, bound at start-up so that a port that cannot be had is refused
// there, in the station's own words.
#pragma once

#include <string>

struct listening_socket {
    int fd = -1;
    bool ipv6 = false;
    int port = 0; // as bound: the one the system chose for port 0
    std::string error; // why not, when fd is -1
};

// address: numeric IPv4 or IPv6. An IPv6 wildcard ("::") takes IPv4 clients too.
listening_socket listen_on(const std::string &address, int port);
