// The archive's side of the network: a persistent session at the broker, subscribed to every
// station's readings at QoS 1, each message placed in the archive by its file and offset.
//
// A message is acknowledged only once its bytes are on the disk: the client is told that the
// program runs the library's loop itself (mosquitto_threaded_set), so the acknowledgements the
// library makes while it reads are queued, not sent; they go out with the next write, which comes
// only after the archive is made durable. A write that fails drops the connection instead, with
// its acknowledgements unsent: the broker keeps the messages for the session and sends them again.
//
// After each flush to the disk it publishes, retained, each station's archived files on
// vantor/<indicator>/archived: for each of the station's files placed lately, how far it is whole
// on the disk and how far bytes of it have come. A station whose acknowledged messages the broker
// lost (a broker killed between its acknowledgement and its own write) sends them again from there.
#pragma once

#include <cstdint>
#include <string>

#include "network/broker_client.h"

struct collector_settings {
    broker_login login;
    std::string client_id = "vantor-collect";
    std::string directory;
    // A station sends its log in order: a message that would leave more than this unwritten past
    // what the archive holds of its file is refused (--largest-hole).
    std::uint64_t largest_hole = std::uint64_t{64} << 20;
    // VANTOR_HTTP: the stations' page on this address and port; "" for none.
    std::string http_address;
    int http_port = 0;
};

// Runs until SIGTERM, SIGINT or SIGHUP; the exit status. Everything it says starts "vantor-collect: ".
int run_collector(const collector_settings &settings);
