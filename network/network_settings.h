// Where a station or the archive meets the network: the broker's address, the credentials and the
// certificate authority, and for a station its indicator and where it keeps its cursor.
#pragma once

#include <string>

#include "station/station_file.h"

struct network_settings {
    std::string broker;        // mqtt://HOST:PORT or mqtts://HOST:PORT; "": no network
    std::string user;          // "": no login
    std::string password_file; // the password on its first line; "": none
    std::string ca_file;       // the authority that signed the broker's certificate, for mqtts://
    std::string indicator;     // the station's name in the topics: vantor/<indicator>/...
    std::string state_directory; // the station's cursor lives here
    station_description station; // its calibrations, for the bursts it publishes
};

// The broker's URL taken apart.
struct broker_address {
    bool tls = false;
    std::string host;
    int port = 0;
};

// "" or why the URL is not one of mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (1883 and 8883 when
// no port is given; an IPv6 address in brackets).
std::string read_broker_url(const std::string &url, broker_address &address);

// An indicator (the topic level of a station): letters, digits, "-", "_" and ".", not starting
// with "."; a log file's name as the archive takes it: no "/", no control character, not starting
// with ".". Neither is ever a path of its own.
bool safe_indicator(const std::string &indicator);
bool safe_file_name(const std::string &name);

// The station's network from the [network] section of its description (no broker: no network),
// its indicator (the host's name when it has none), and the log's directory for the cursor. ""
// or the refusal, naming the description's file.
std::string network_of_station(const station_description &station, const std::string &station_file,
                               const std::string &log_name, network_settings &settings);
