#include "web/web_view.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "display/picture_file.h"
#include "logs/calendar.h"
#include "logs/day_log.h"
#include "logs/time_zone.h"
#include "sample/disk_space.h"
#include "sample/worker.h"
#include "web/day_answers.h"
#include "web/event_hub.h"
#include "sample/wake_signal.h"
#include "web/http_server.h"
#include "logs/log_files.h"
#include "web/pictures.h"

namespace {

// Clients get what is left over: the station's own threads always come first.
constexpr int WEB_NICENESS = 10;
constexpr std::chrono::seconds HOUSEKEEPING_EVERY{1};
constexpr std::chrono::seconds DISK_LOOK_EVERY{10};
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

std::string host_text(const std::string &address, int port)
{
    return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

using steady = std::chrono::steady_clock;

// What is left of the time until deadline; none once it has passed.
std::chrono::milliseconds left_until(steady::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()));
}

void hand_sample(void *hub, const flux_sample &sample, std::uint64_t sequence, std::time_t stamp_seconds)
{
    static_cast<event_hub *>(hub)->sample_taken(sample, sequence, stamp_seconds);
}

void hand_pause(void *hub, bool paused)
{
    static_cast<event_hub *>(hub)->pause_changed(paused);
}

// The live finder's news, handed to the hub.
class hub_bursts final : public burst_listener {
public:
    explicit hub_bursts(event_hub &hub) : hub_(hub) {}
    void told(burst_phase phase, const burst_event &event) override { hub_.burst_told(phase, event); }
    void level_learning(std::optional<std::int64_t> until) override { hub_.level_learning(until); }

private:
    event_hub &hub_;
};

} // namespace

// Everything the view holds, behind its header.
struct web_view::parts {
    explicit parts(const web_view_settings &chosen);

    std::string start();
    void pass_shown(BITMAP *target, int width, int height, const station_facts &facts);
    void run_hub();
    void run_worker();
    void chart_from_logs();
    // Ends the threads in their order; finish ends one, false when it is left behind.
    template <class Finish>
    bool end(Finish finish);

    const web_view_settings settings;
    const log_place logs;
    const std::string log_directory;
    wake_signal hub_wake;
    wake_signal worker_wake;
    event_hub hub;
    hub_bursts bursts;
    screen_pictures screen;
    day_answers plots;
    day_answers events;
    http_server server;
    std::unique_ptr<worker> hub_thread;
    std::unique_ptr<worker> worker_thread;
    std::atomic<bool> stopping{false};
    bool running = false;
    // The main thread's: what it last handed over.
    bool facts_handed = false;
    station_facts last_facts{};
};

web_view::parts::parts(const web_view_settings &chosen)
    : settings(chosen), logs(log_place_of(chosen.log_name)), log_directory(directory_of(chosen.log_name)),
      hub(chosen, hub_wake),
      bursts(hub), screen(chosen.wake_station, worker_wake),
      plots([this, zone = zone_label()](int day) { return day_plot_answer(logs, day, zone, hub.station()); }, TODAYS_PLOT_LIFE,
            worker_wake),
      // Today's live events change at any time: made anew for each request.
      events([this](int day) { return day_events_answer(logs, day, hub); }, std::chrono::seconds(0), worker_wake),
      server({hub, screen, plots, events, logs}, chosen.limits)
{
}

std::string web_view::parts::start()
{
    // The threads read the local zone: loaded now, once, rather than by the first of them to ask.
    tzset();
    // The server's thread is made by one that takes no signal and runs at the lower priority,
    // and inherits both. The signals stay with the main thread.
    std::string failure;
    {
        const worker starter([&] {
            lower_this_threads_priority();
            failure = server.start(settings.address, settings.port);
        });
    }
    if (!failure.empty())
        return failure;
    hub_thread = std::make_unique<worker>([this] {
        lower_this_threads_priority();
        run_hub();
    });
    worker_thread = std::make_unique<worker>([this] {
        lower_this_threads_priority();
        run_worker();
    });
    running = true;
    return "";
}

void web_view::parts::pass_shown(BITMAP *target, int width, int height, const station_facts &facts)
{
    screen.free_spent();
    if (!facts_handed || !same_facts(facts, last_facts)) {
        hub.facts_shown(facts);
        last_facts = facts;
        facts_handed = true;
    }
    if (screen.copy_asked_for())
        screen.hand(copy_of_screen(target, width, height));
}

void web_view::parts::run_hub()
{
    auto next_housekeeping = steady::now();
    while (!stopping.load()) {
        const auto now = steady::now();
        if (now >= next_housekeeping) {
            next_housekeeping = now + HOUSEKEEPING_EVERY;
            server.drop_late_requests(now);
            screen.give_up_waiting(now);
        }
        hub.pump(now);
        hub.wait_for_news(std::chrono::duration_cast<std::chrono::milliseconds>(next_housekeeping - now));
    }
}

void web_view::parts::run_worker()
{
    chart_from_logs();
    auto next_disk_look = steady::now();
    while (!stopping.load()) {
        const auto now = steady::now();
        if (now >= next_disk_look) {
            // Here, where a stuck disk holds only the pictures, never the stream.
            next_disk_look = now + DISK_LOOK_EVERY;
            hub.disk_seen(disk_space_of(log_directory));
        }
        screen.encode_handed(now);
        plots.make_asked(now);
        events.make_asked(now);
        worker_wake.wait(std::chrono::milliseconds(1000));
    }
}

// The chart of today begins at midnight, though the station may have started since: the earlier
// readings come from its logs.
void web_view::parts::chart_from_logs()
{
    const std::time_t started = std::time(nullptr);
    const std::time_t from = std::min(started - CHART_HOURS_BEFORE_NOW, local_midnight(started));
    day_log days(day_selection{local_day_of_time(from), local_day_of_time(started), 0});
    if (!read_station_logs(logs, days, local_day_of_time(from)).empty())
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
    hub.add_earlier_readings(earlier);
}

// A client's download from a stuck disk can hold the server's thread, and a plot's log the
// worker: what does not end in time is left behind.
template <class Finish>
bool web_view::parts::end(Finish finish)
{
    if (!running)
        return true;
    running = false;
    server.refuse_new_work();
    stopping.store(true);
    hub_wake.raise();
    worker_wake.raise();
    if (!finish(hub_thread))
        return false;
    hub.end_all_streams();
    screen.give_up_all();
    plots.give_up_all();
    events.give_up_all();
    if (!finish(worker_thread))
        return false;
    // On a thread of its own: the server joins its thread as it stops, and a download from a
    // stuck disk can hold that one.
    auto server_stopping = std::make_unique<worker>([this] { server.stop(); });
    return finish(server_stopping);
}

web_view::web_view(const web_view_settings &settings) : parts_(std::make_unique<parts>(settings)) {}

web_view::~web_view()
{
    stop();
}

std::string web_view::start()
{
    return parts_->start();
}

int web_view::port() const
{
    return parts_->server.port();
}

void web_view::sample_taken(const flux_sample &sample, std::uint64_t sequence, std::time_t stamp_seconds)
{
    parts_->hub.sample_taken(sample, sequence, stamp_seconds);
}

void web_view::pause_changed(bool paused)
{
    parts_->hub.pause_changed(paused);
}

sample_subscriber web_view::subscriber()
{
    return {&parts_->hub, hand_sample, hand_pause};
}

void web_view::pass_shown(BITMAP *target, int width, int height, const station_facts &facts)
{
    parts_->pass_shown(target, width, height, facts);
}

void web_view::stop()
{
    parts_->end([](std::unique_ptr<worker> &thread) {
        thread.reset();
        return true;
    });
}

bool web_view::stop_within(std::chrono::milliseconds longest)
{
    const steady::time_point deadline = steady::now() + longest;
    return parts_->end(
        [deadline](std::unique_ptr<worker> &thread) { return thread->finish_within(left_until(deadline)); });
}

burst_listener &web_view::bursts()
{
    return parts_->bursts;
}

std::size_t web_view::streams() const
{
    return parts_->hub.streams();
}

std::unique_ptr<web_view> start_web_view(const web_view_settings &settings, std::string &refusal,
                                         std::string &serving)
{
    auto view = std::make_unique<web_view>(settings);
    if (const std::string failure = view->start(); !failure.empty()) {
        refusal = "vantor: cannot serve the web view on " + host_text(settings.address, settings.port) + " (" +
                  failure + "); choose another address or port in VANTOR_HTTP=[ADDR:]PORT";
        return nullptr;
    }
    const bool wildcard = settings.address == "0.0.0.0" || settings.address == "::";
    serving = "http://" + host_text(settings.address, view->port()) + "/" +
              (wildcard ? " on every address of this computer" : "");
    return view;
}
