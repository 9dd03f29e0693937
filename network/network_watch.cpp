#include "network/network_watch.h"

#include <chrono>

#include "logs/events_output.h"

namespace {

constexpr std::chrono::seconds LOOK_PERIOD{5};

// What makes an event news: its status and who saw it, each station's begin (fixed once found);
// not its end or its peak, which move while it runs.
std::string news_key(const network_event &event)
{
    std::string key = status_name(event.status);
    for (const station_sighting &seen : event.stations)
        key += ' ' + seen.indicator + '@' + std::to_string(seen.event.begin);
    return key;
}

} // namespace

std::vector<network_event> network_events_of(const std::string &directory, const day_selection &asked,
                                             const network_matching &matching)
{
    std::vector<network_station> stations;
    std::vector<std::string> said; // a description that does not read was said as it came
    if (!read_network(directory, asked, stations, said).empty())
        return {};
    return match_network(stations, matching);
}

network_watch::network_watch(std::string directory, network_matching matching)
    : directory_(std::move(directory)), matching_(matching), thread_([this] { run(); })
{
}

network_watch::~network_watch()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    woken_.notify_all();
    thread_.join();
}

std::vector<network_event> network_watch::events() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> network_watch::take_news()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::move(news_);
}

void network_watch::look()
{
    std::vector<network_event> found = network_events_of(directory_, day_selection{{}, {}, 2}, matching_);
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const network_event &event : found) {
        if (known_.insert(news_key(event)).second)
            news_.push_back(network_event_json(event));
    }
    events_ = std::move(found);
}

void network_watch::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        look();
        lock.lock();
        woken_.wait_for(lock, LOOK_PERIOD, [this] { return stopping_; });
    }
}
