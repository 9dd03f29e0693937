// The network's events as the archive holds them, looked at again every few seconds on a thread
// of their own, so that reading the stations' logs never holds up the archive's writes: the list
// for the page and /events.json, and the events new or changed since the last look for the broker.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logs/network_events.h"

class network_watch {
public:
    // The events of each station's latest two days in directory's archive.
    network_watch(std::string directory, network_matching matching);
    ~network_watch();
    network_watch(const network_watch &) = delete;
    network_watch &operator=(const network_watch &) = delete;

    std::vector<network_event> events() const;
    // Each event found since the last call, or changed (its status or its stations), as its JSON
    // record (network_event_json).
    std::vector<std::string> take_news();

private:
    void look();
    void run();

    const std::string directory_;
    const network_matching matching_;
    mutable std::mutex mutex_;
    std::condition_variable woken_;
    bool stopping_ = false;
    std::vector<network_event> events_;
    std::set<std::string> known_; // each event's news_key, once told
    std::vector<std::string> news_;
    std::thread thread_;
};

// The events of the days asked for, read from the archive now.
std::vector<network_event> network_events_of(const std::string &directory, const day_selection &asked,
                                             const network_matching &matching);
