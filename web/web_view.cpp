#include "web/web_view.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "display/picture_file.h"
#include "plot/calendar.h"
#include "plot/day_log.h"
#include "plot/time_zone.h"
#include "web/listening_socket.h"

namespace {

// Clients get what is left over: the station's own threads always come first.
constexpr int WEB_NICENESS = 10;
constexpr std::chrono::seconds HOUSEKEEPING_EVERY{1};
constexpr std::time_t CHART_HOURS_BEFORE_NOW = 6 * 3600;

// The time axis of a plot names the zone of the station's clock.
std::string zone_label()
{
    const char *zone = std::getenv("TZ");
    if (!zone || !*zone)
        return "local time";
    std::string name = zone[0] == ':' ? zone + 1 : zone;
    if (name.rfind("Etc/", 0) == 0)
        name.erase(0, 4);
    return name;
}

void lower_this_threads_priority()
{
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), WEB_NICENESS) != 0) {
        // Not allowed here: the web view runs at the station's priority.
    }
}

int day_of_time(std::time_t when)
{
    std::tm local;
    localtime_r(&when, &local);
    return day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::time_t midnight_before(std::time_t when)
{
    std::tm local;
    localtime_r(&when, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return mktime(&local);
}

std::string host_text(const std::string &address, int port)
{
    return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

void hand_sample(void *view, const flux_sample &sample, std::uint64_t sequence, std::time_t)
{
    static_cast<web_view *>(view)->sample_taken(sample, sequence);
}

void hand_pause(void *view, bool paused)
{
    static_cast<web_view *>(view)->pause_changed(paused);
}

} // namespace

web_view::web_view(const web_view_settings &settings)
    : settings_(settings), logs_(log_place_of(settings.log_name)),
      hub_(settings.source, hub_wake_, settings.pause_reason), screen_(settings.wake_station, worker_wake_),
      plots_(logs_, zone_label(), worker_wake_),
      server_({hub_, screen_, plots_, logs_}, settings.limits)
{
}

web_view::~web_view()
{
    stop();
}

std::string web_view::start()
{
    const listening_socket listening = listen_on(settings_.address, settings_.port);
    if (listening.fd < 0)
        return listening.error;
    port_ = listening.port;
    // The threads read the local zone: loaded now, once, rather than by the first of them to ask.
    tzset();
    // The threads are made by one that takes no signal and runs at the lower priority: what it
    // makes, the server's thread too, inherits both. The signals stay with the main thread.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::string failure;
    std::thread starter([&] {
        lower_this_threads_priority();
        failure = server_.start(listening.fd, listening.ipv6);
        if (!failure.empty())
            return;
        hub_thread_ = std::thread(&web_view::run_hub, this);
        worker_thread_ = std::thread(&web_view::run_worker, this);
    });
    starter.join();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    running_ = failure.empty();
    return failure;
}

sample_subscriber web_view::subscriber()
{
    return {this, hand_sample, hand_pause};
}

void web_view::pass_shown(BITMAP *target, int width, int height, const station_facts &facts)
{
    screen_.free_spent();
    if (!facts_handed_ || !same_facts(facts, last_facts_)) {
        hub_.facts_shown(facts);
        last_facts_ = facts;
        facts_handed_ = true;
    }
    if (screen_.copy_asked_for())
        screen_.hand(copy_of_screen(target, width, height));
}

void web_view::run_hub()
{
    auto next_housekeeping = std::chrono::steady_clock::now();
    while (!stopping_.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_housekeeping) {
            next_housekeeping = now + HOUSEKEEPING_EVERY;
            server_.drop_late_requests(now);
            screen_.give_up_waiting(now);
        }
        hub_.pump(now);
        hub_wake_.wait(std::chrono::duration_cast<std::chrono::milliseconds>(next_housekeeping - now));
    }
}

void web_view::run_worker()
{
    chart_from_logs();
    while (!stopping_.load()) {
        const auto now = std::chrono::steady_clock::now();
        screen_.encode_handed(now);
        plots_.draw_asked(now);
        worker_wake_.wait(std::chrono::milliseconds(1000));
    }
}

// The chart of today begins at midnight, though the station may have started since: the earlier
// readings come from its logs.
void web_view::chart_from_logs()
{
    const std::time_t started = std::time(nullptr);
    const std::time_t from = std::min(started - CHART_HOURS_BEFORE_NOW, midnight_before(started));
    day_log days(day_selection{day_of_time(from), day_of_time(started), 0});
    if (!read_station_logs(logs_, days, day_of_time(from)).empty())
        return;
    std::vector<traced_reading> earlier;
    local_clock clock;
    for (const logged_day &day : days.days()) {
        for (const day_reading &reading : day.readings) {
            const instant at = clock.at(day.day, reading.hundredths);
            if (at.hundredths >= std::int64_t{from} * 100 && at.hundredths < std::int64_t{started} * 100)
                earlier.push_back({at.hundredths, reading.flux});
        }
    }
    hub_.add_earlier_readings(earlier);
}

void web_view::stop()
{
    if (!running_)
        return;
    running_ = false;
    server_.refuse_new_work();
    stopping_.store(true);
    hub_wake_.raise();
    worker_wake_.raise();
    hub_thread_.join();
    hub_.end_all_streams();
    screen_.give_up_all();
    plots_.give_up_all();
    worker_thread_.join();
    server_.stop();
}

namespace {
// Made once and never destroyed: its threads may still be stuck on a disk when the program ends.
web_view *the_view = nullptr;
} // namespace

std::string start_web_view(const web_view_settings &settings, std::string &serving)
{
    auto *view = new web_view(settings);
    const std::string failure = view->start();
    if (!failure.empty()) {
        delete view;
        return "vantor: cannot serve the web view on " + host_text(settings.address, settings.port) + " (" + failure +
               "); choose another address or port in VANTOR_HTTP=[ADDR:]PORT";
    }
    the_view = view;
    const bool wildcard = settings.address == "0.0.0.0" || settings.address == "::";
    serving = "http://" + host_text(settings.address, view->port()) + "/" +
              (wildcard ? " on every address of this computer" : "");
    return "";
}

sample_subscriber web_view_subscriber()
{
    return the_view->subscriber();
}

void web_view_pass(BITMAP *target, int width, int height, const station_facts &facts)
{
    the_view->pass_shown(target, width, height, facts);
}

bool stop_web_view(std::chrono::milliseconds longest)
{
    if (!the_view)
        return true;
    // On a thread of its own, left behind when a disk holds the server's thread beyond the limit.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> stopped = done->get_future();
    std::thread([done] {
        the_view->stop();
        done->set_value();
    }).detach();
    return stopped.wait_for(longest) == std::future_status::ready;
}
