// The form of a network board's setting, for the registry and its tests.
#pragma once

#include <memory>
#include <string>

#include "acquisition/stream_source.h"

struct tcp_setting {
    std::string host; // a name, an IPv4 or an IPv6 address (without brackets)
    std::string port;
    stream_options options;
};

// Parses "HOST:PORT[,OPTION]..." ("[::1]:5000" for an IPv6 address); on failure says why in error.
bool parse_tcp_setting(const std::string &argument, tcp_setting &setting, std::string &error);

// A new connection to the board at start-up and after each loss.
std::unique_ptr<stream_link> make_tcp_link(tcp_setting setting);
