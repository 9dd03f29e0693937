// The archive's web view (VANTOR_HTTP): a page of the stations and /stations.json, from what the
// collector has seen of each (its retained status, its last will, its archived files) and today's
// plot drawn from the archive's logs; the network's events, /events.json, from the watch. libmicrohttpd stays behind this header.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/archive.h"
#include "network/network_watch.h"

// What the collector tells the web view, from its own thread; read by the server's.
class station_board {
public:
    struct station {
        std::string status; // the retained status as the station published it, "" before one
        std::time_t status_received = 0;
        std::vector<archived_file> files;
    };

    void take_status(const std::string &indicator, std::string payload, std::time_t now);
    void take_archived(const std::string &indicator, const std::vector<archived_file> &files);
    std::map<std::string, station> stations() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, station> stations_;
};

// VANTOR_HTTP=[ADDR:]PORT: "" or why the value is not one. address: numeric (loopback when only a
// port is given), for the server to bind.
std::string read_collector_http(const std::string &value, std::string &address, int &port);

class collector_web;
struct collector_web_deleter {
    void operator()(collector_web *web) const;
};
using running_web = std::unique_ptr<collector_web, collector_web_deleter>;

// Serves the archive in directory on the address until the result is destroyed; port is set to
// the port bound (the system's choice for 0). Empty with the reason when the port cannot be had.
running_web start_collector_web(const std::string &address, int &port, const std::string &directory,
                                const station_board &board, const network_watch &watch, std::string &reason);
