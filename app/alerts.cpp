/*
 * Turns burst begins and ends, a paused board and station troubles into JSON alerts, and gives
 * them to an outside program on its standard input. Burst and pause events enter the feed's ring
 * through told and take_pause. A single worker drains that ring, then looks at the log flag, the
 * disk and the clock, which alert only on the change from well to troubled. What passes the limit
 * per kind is run one program at a time, so a slow program holds up the events behind it. Owner
 * and worker share one alert_station: its strings are set before the thread starts, the stop flag
 * is under a mutex, and the log flag is atomic.
 */
#include "app/alerts.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "acquisition/converter_port.h"
#include "sample/escape.h"
#include "sample/host_name.h"
#include "sample/stamp_text.h"
#include "sample/stderr_line.h"
#include "sample/worker.h"
#include "logs/events_search.h"
#include "station/clock_state.h"

// The name is both the "kind" in the JSON and the program's first argument, so changing one
// changes what alert scripts see.
const char *alert_kind_name(alert_kind kind)
{
    switch (kind) {
    case alert_kind::burst_begin:
        return "burst_begin";
    case alert_kind::burst_end:
        return "burst_end";
    case alert_kind::board_paused:
        return "board_paused";
    case alert_kind::log_failing:
        return "log_failing";
    case alert_kind::disk_nearly_full:
        return "disk_nearly_full";
    case alert_kind::clock_unsynchronised:
        return "clock_unsynchronised";
    }
    return "unknown";
}

// Keys are escaped here but field.json goes in as it stands, so whoever fills a field must give
// finished JSON: a quoted string, a number or true/false.
std::string alert_json(const station_alert &what, const std::string &station)
{
    std::string json = "{\"kind\":" + json_string(alert_kind_name(what.kind)) +
                       ",\"time\":" + json_string(iso_time_of_centiseconds(what.centiseconds)) +
                       ",\"station\":" + json_string(station);
    for (const alert_field &field : what.fields)
        json += "," + json_string(field.key) + ":" + field.json;
    return json + "}";
}

namespace {

// One decimal, without quotes: 12.34 becomes 12.3.
std::string json_number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

alert_field time_field(const char *key, std::int64_t centiseconds)
{
    return {key, json_string(iso_time_of_centiseconds(centiseconds))};
}

} // namespace

station_alert burst_alert(alert_kind kind, const burst_event &event)
{
    // Decides both the alert's own time and the name of the third time field: a burst still going
    // on gives event.end as "latest", not as "end".
    const bool ended = kind == alert_kind::burst_end;
    station_alert made{kind, ended ? event.end : event.begin, {}};
    made.fields = {time_field("begin", event.begin),
                   time_field("peak_time", event.peak_time),
                   time_field(ended ? "end" : "latest", event.end),
                   {"baseline", json_number(event.baseline)},
                   {"peak", json_number(event.peak)},
                   {"above", json_number(event.above)},
                   {"units", json_string(event.units)},
                   {"burst_kind", json_string(kind_name(event.kind))},
                   {"lower_limit", event.lower_limit ? "true" : "false"}};
    // A peak at the converter's top is a least height: how long it stayed there says how much more.
    if (event.lower_limit)
        made.fields.push_back({"clipped_seconds", json_number(event.clipped_seconds)});
    if (ended && event.cut != burst_cut::none)
        made.fields.push_back({"cut", json_string(cut_name(event.cut))});
    return made;
}

// A refused alert leaves the stored time alone, so the period runs from the last one allowed and a
// steady stream still gets through once per PERIOD. Kinds do not hold each other back, and the
// first of a kind passes because its time is still empty.
bool alert_limit::allows(alert_kind kind, clock::time_point now)
{
    std::optional<clock::time_point> &last = last_[static_cast<std::size_t>(kind)];
    if (last && now - *last < PERIOD)
        return false;
    last = now;
    return true;
}

sample_subscriber alert_feed::subscriber()
{
    // The pointer to this feed comes back as the context of take_pause, so the feed must outlive
    // the subscription.
    return {this, nullptr, take_pause};
}

std::optional<tick_event> alert_feed::next()
{
    const tick_event *oldest = ring_.oldest();
    if (!oldest)
        return std::nullopt;
    // Copied before the drop, since the pointer leads into the ring and its slot may be filled
    // again afterwards.
    const tick_event event = *oldest;
    ring_.drop_oldest();
    return event;
}

void alert_feed::told(burst_phase phase, const burst_event &event)
{
    // The instrument's stretches are no news of the sun.
    if (event.what == event_class::instrument)
        return;
    if (phase == burst_phase::begin)
        ring_.push({alert_kind::burst_begin, event.begin, event});
    else if (phase == burst_phase::end)
        ring_.push({alert_kind::burst_end, event.end, event});
}

namespace {

std::int64_t centiseconds_now()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // There are 10,000,000 ns in a centisecond: 1 s and 234,567,890 ns give 100 + 23 = 123.
    return static_cast<std::int64_t>(now.tv_sec) * 100 + now.tv_nsec / 10000000;
}

} // namespace

// Only the start of a pause is queued, not its end. The event carries no reason; tick_alert asks
// for it later on the worker's thread.
void alert_feed::take_pause(void *context, bool paused)
{
    if (paused)
        static_cast<alert_feed *>(context)->ring_.push({alert_kind::board_paused, centiseconds_now(), {}});
}

namespace {

// How long a program may take for an alert, and how often the worker looks around meanwhile.
constexpr std::chrono::seconds LONGEST_PROGRAM{10};
constexpr std::chrono::milliseconds WORKER_PASS{100};
// Spaces out the disk and clock checks only; the log flag is looked at on every pass.
constexpr std::chrono::seconds TROUBLE_CHECK{5};

} // namespace

// The worker's own, shared with its owner; a worker left behind at the end keeps it alive.
struct alert_station {
    std::string program;
    std::string log_directory;
    std::string station_name;
    station_description station;
    alert_feed feed;
    alert_limit limit;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex, and never set back to false.
    bool stopping = false;
    // The worker's function holds a share of this struct, which in turn owns the worker;
    // ~station_alerts resets this pointer so that the two do not keep each other alive.
    std::unique_ptr<worker> thread;
    std::atomic<bool> log_failing_told{false};
};

namespace {

// Sleeps for a pass; true when the station ends.
bool told_to_stop(alert_station &st, std::chrono::milliseconds pause)
{
    std::unique_lock<std::mutex> lock(st.mutex);
    // The flag is tested under the lock before sleeping, so a stop given earlier returns at once,
    // and a spurious wake-up goes back to sleep.
    return st.wake.wait_for(lock, pause, [&] { return st.stopping; });
}

// The program's stdin the read end of a pipe, stdout nowhere, stderr the station's; default
// signals and an empty mask (the worker blocks them all, the station ignores SIGPIPE), a process
// group of its own so that a hung script is killed with its children, no other descriptors.
int spawn_program(const std::string &program, const char *kind, int input, pid_t &pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they were added: closing first would take away the pipe's read
    // end before it became standard input.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Group 0 means the child's own pid becomes its group number, which kill(-pid) in
    // await_program relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Without these flags posix_spawn ignores the mask, the default signals and the group set
    // above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char *const arguments[] = {const_cast<char *>(program.c_str()), const_cast<char *>(kind), nullptr};
    // The error number is the return value, not errno, and 0 means started. The path is used as
    // given, with no search through PATH.
    const int failure = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failure;
}

// The alert and its line end into the pipe, never blocking: a pipe holds far more than one alert.
void write_alert(int output, const std::string &json)
{
    const std::string line = json + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t wrote = write(output, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A full pipe or a program that has closed its input ends the writing here, and the rest
        // of the line is dropped.
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

void say_program_ended(const alert_station &st, const char *kind, int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return;
    if (WIFEXITED(status))
        say_on_stderr("vantor: the alert program %s failed for %s (exit status %d); run it by hand with an alert "
                      "on its standard input to see why",
                      st.program.c_str(), kind, WEXITSTATUS(status));
    else
        say_on_stderr("vantor: the alert program %s ended by signal %d for %s; run it by hand with an alert on its "
                      "standard input to see why",
                      st.program.c_str(), WTERMSIG(status), kind);
}

// Waits for the program for at most LONGEST_PROGRAM, then kills it; at the station's end it is left
// to finish by itself.
void await_program(alert_station &st, const char *kind, pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_PROGRAM;
    int status = 0;
    // With WNOHANG, 0 means still running. The look comes before the deadline test, so a program
    // that has just ended is not killed for being late.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            // Collects the killed program so that it does not stay behind as a zombie; SIGKILL
            // cannot be caught, so this wait is short.
            waitpid(pid, &status, 0);
            say_on_stderr("vantor: the alert program %s took more than %d s for %s; killed it (it must read its "
                          "standard input and end)",
                          st.program.c_str(), static_cast<int>(LONGEST_PROGRAM.count()), kind);
            return;
        }
        // Serves as the 20 ms pause between looks too, so a stop cuts the wait short.
        if (told_to_stop(st, std::chrono::milliseconds(20)))
            return;
    }
    say_program_ended(st, kind, status);
}

void run_program(alert_station &st, const station_alert &what)
{
    const char *kind = alert_kind_name(what.kind);
    int pipe_ends[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; a write end held
    // elsewhere would keep this program from ever seeing the end of its input.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        say_on_stderr("vantor: cannot make a pipe for the alert program %s (%s); the %s alert is lost",
                      st.program.c_str(), std::strerror(errno), kind);
        return;
    }
    pid_t pid = 0;
    const int failure = spawn_program(st.program, kind, pipe_ends[0], pid);
    // With the station's copy of the read end closed, writing to a program that has already gone
    // fails instead of filling a pipe nobody reads.
    close(pipe_ends[0]);
    if (failure != 0) {
        close(pipe_ends[1]);
        say_on_stderr("vantor: cannot run the alert program %s for %s (%s); check VANTOR_ALERT", st.program.c_str(),
                      kind, std::strerror(failure));
        return;
    }
    // Set on the write end alone, so the program's standard input still blocks as scripts expect.
    fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    write_alert(pipe_ends[1], alert_json(what, st.station_name));
    // This is the program's end of input and must come before the wait: a script reading to the
    // end would otherwise hang until killed.
    close(pipe_ends[1]);
    await_program(st, kind, pid);
}

void send(alert_station &st, const station_alert &what)
{
    // The limit is used up even if the program then cannot be started, and a refused alert is
    // dropped, not kept for later.
    if (st.limit.allows(what.kind, alert_limit::clock::now()))
        run_program(st, what);
}

station_alert tick_alert(const tick_event &event, const station_description &station)
{
    if (event.kind != alert_kind::board_paused)
        return burst_alert(event.kind, as_described(event.burst, station));
    const std::string reason = converter_pause_reason();
    return {event.kind, event.centiseconds,
            {{"reason", json_string(reason.empty() ? "no reading from the converter" : reason)}}};
}

// Each trouble alerts as it begins, and again only after it has gone away.
struct trouble_watch {
    bool log_failed = false;
    bool disk_full = false;
    bool clock_unsynced = false;
    std::chrono::steady_clock::time_point next_check{};
};

// True only on the step from false to true: false, true, true, false, true begins twice. The step
// is remembered even when the limit refuses the alert, so a trouble that lasts is not offered
// again.
bool began(bool &was, bool is)
{
    const bool beginning = is && !was;
    was = is;
    return beginning;
}

void check_log(alert_station &st, trouble_watch &watch)
{
    if (began(watch.log_failed, st.log_failing_told.load(std::memory_order_relaxed)))
        send(st, {alert_kind::log_failing, centiseconds_now(), {{"log_directory", json_string(st.log_directory)}}});
}

void check_disk(alert_station &st, trouble_watch &watch)
{
    const std::optional<disk_space> disk = disk_space_of(st.log_directory);
    // When the disk cannot be measured, began is not called and the remembered state stands.
    if (disk && began(watch.disk_full, disk_nearly_full(disk->free_bytes, disk->total_bytes)))
        send(st, {alert_kind::disk_nearly_full, centiseconds_now(),
                  {{"directory", json_string(st.log_directory)},
                   {"free_bytes", std::to_string(disk->free_bytes)},
                   {"total_bytes", std::to_string(disk->total_bytes)}}});
}

void check_clock(alert_station &st, trouble_watch &watch)
{
    const std::optional<clock_state> clock = read_clock_state();
    // An unreadable clock state counts as no trouble, so unlike the disk check it clears the
    // memory.
    if (began(watch.clock_unsynced, clock && !clock->synchronised))
        send(st, {alert_kind::clock_unsynchronised, centiseconds_now(), {}});
}

void check_troubles(alert_station &st, trouble_watch &watch)
{
    check_log(st, watch);
    const auto now = std::chrono::steady_clock::now();
    if (now < watch.next_check)
        return;
    watch.next_check = now + TROUBLE_CHECK;
    check_disk(st, watch);
    check_clock(st, watch);
}

void alert_work(alert_station &st)
{
    trouble_watch watch;
    do {
        // A stop does not break this loop: events already queued still get their program started,
        // and await_program then returns without waiting for it to end.
        while (const std::optional<tick_event> event = st.feed.next())
            send(st, tick_alert(*event, st.station));
        check_troubles(st, watch);
    } while (!told_to_stop(st, WORKER_PASS));
}

void tell_to_stop(alert_station &st)
{
    {
        const std::lock_guard<std::mutex> lock(st.mutex);
        // Set under the mutex, or the worker could test the flag, miss the notification and sleep
        // out its whole pause. Calling this twice does no harm, as happens when stop_within
        // precedes the destructor.
        st.stopping = true;
    }
    st.wake.notify_all();
}

} // namespace

station_alerts::station_alerts(const std::string &program, const std::string &log_name, live_bursts &bursts,
                               const station_description &station)
    : station_(std::make_shared<alert_station>())
{
    station_->station = station;
    bursts.listen(station_->feed);
    station_->program = program;
    station_->log_directory = directory_of(log_name);
    station_->station_name = host_name();
    // Started last, because the worker reads the strings above without a lock.
    station_->thread = std::make_unique<worker>([st = station_] { alert_work(*st); });
}

station_alerts::~station_alerts()
{
    tell_to_stop(*station_);
    // Waits for a worker still running; one that stop_within left behind is not waited for again.
    station_->thread.reset();
}

sample_subscriber station_alerts::subscriber()
{
    return station_->feed.subscriber();
}

void station_alerts::tell_log_failing(bool failing)
{
    // Relaxed order is enough, as no other data travels with the flag. The worker sees it on its
    // next pass, so a failure that comes and goes between two passes raises no alert.
    station_->log_failing_told.store(failing, std::memory_order_relaxed);
}

bool station_alerts::stop_within(std::chrono::milliseconds limit)
{
    tell_to_stop(*station_);
    return station_->thread->finish_within(limit);
}
