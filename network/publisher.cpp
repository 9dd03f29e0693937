#include "network/publisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <tuple>
#include <utility>
#include <vector>
#include <cstring>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "network/broker_client.h"
#include "network/log_outbox.h"
#include "logs/calendar.h"
#include "logs/events_output.h"
#include "logs/events_search.h"
#include "sample/back_off.h"
#include "sample/one_way_ring.h"
#include "sample/stamp_text.h"
#include "sample/station_facts.h"
#include "sample/stderr_line.h"
#include "sample/wake_signal.h"
#include "sample/whole_file.h"
#include "sample/worker.h"
#include "sample/escape.h"
#include "station/calibration.h"
#include "station/station_file.h"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A batch: about 2500 lines; a few in flight keep the link busy while the acknowledgements come.
constexpr std::size_t BATCH_BYTES = 64 * 1024;
constexpr std::size_t MOST_IN_FLIGHT = 16;
constexpr milliseconds STATUS_PERIOD{10000};
// Without a wake-up: the keepalive, the log turned on, a separator line.
constexpr milliseconds IDLE_LOOK{1000};
// The log's writer writes a sample's line just after the tick that wakes us: looked for again
// after these pauses, doubling.
constexpr milliseconds FIRST_RECHECK{5};
constexpr milliseconds LAST_RECHECK{640};
constexpr int KEEPALIVE_SECONDS = 30;
// The end's share of stop_within's limit: what is left goes to the status and the disconnect.
constexpr milliseconds FINAL_FLUSH{1200};
constexpr char CURSOR_NAME[] = "vantor-network.cursor";

// The newest reading in one word, so the tick stores it without a lock: epoch centiseconds and
// the flux.
std::uint64_t packed_reading(const flux_sample &sample, std::time_t stamp_seconds)
{
    const auto centiseconds = static_cast<std::uint64_t>(stamp_seconds) * 100 + sample.time.hundredths;
    return centiseconds << 8 | static_cast<std::uint64_t>(sample.flux & 0xff);
}

std::string reading_json(std::uint64_t packed)
{
    const auto centiseconds = static_cast<std::int64_t>(packed >> 8);
    return "{\"time\":\"" + iso_time_of_centiseconds(centiseconds) + "\",\"flux\":" + std::to_string(packed & 0xff) +
           "}";
}

// The newest reading in solar flux units, or null without a calibration.
std::string sfu_json(double sfu)
{
    if (sfu < -1e299)
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", sfu);
    return text;
}

const char *log_state_name(log_state state)
{
    switch (state) {
    case log_state::off:
        return "off";
    case log_state::on:
        return "on";
    case log_state::failing:
        return "failing";
    }
    return "";
}

struct burst_note {
    burst_event event;
    burst_phase phase;
};

// From the tick to the publisher's thread; a full ring drops the newest.
constexpr std::size_t BURSTS_IN_TRANSIT = 64;

bool before(const log_position &a, const log_position &b)
{
    return std::tie(a.first_stamp, a.file, a.offset) < std::tie(b.first_stamp, b.file, b.offset);
}

bool same_place(const log_position &a, const log_position &b)
{
    return a.file == b.file && a.offset == b.offset;
}

// "WHOLE RECEIVED" as the archive tells a file.
bool read_archived(const std::string &told, std::uint64_t &whole, std::uint64_t &received)
{
    const char *text = told.data();
    const char *end = text + told.size();
    const auto [middle, first_error] = std::from_chars(text, end, whole);
    if (first_error != std::errc() || middle == end || *middle != ' ')
        return false;
    const auto [stop, second_error] = std::from_chars(middle + 1, end, received);
    return second_error == std::errc() && stop == end;
}

struct sent_batch {
    int mid;
    log_position end;
    bool acknowledged = false;
};

class publisher final : public client_context {
public:
    publisher(const network_settings &settings, broker_login login, const std::string &log_name,
              std::string (*pause_reason)())
        : login_(std::move(login)), station_(settings.station), outbox_(log_name), pause_reason_(pause_reason),
          cursor_path_(settings.state_directory + "/" + CURSOR_NAME),
          topic_("vantor/" + settings.indicator + "/"), description_(station_file_text(settings.station))
    {
    }

    publisher(const publisher &) = delete;
    publisher &operator=(const publisher &) = delete;

    bool ready() const { return wake_.ready(); }

    sample_subscriber subscriber() { return {this, take_sample, take_pause}; }
    void hand_burst(const burst_note &note)
    {
        bursts_.push(note);
        wake_.raise();
    }
    void set_log(log_state state)
    {
        if (log_.exchange(state, std::memory_order_relaxed) != state)
            wake_.raise();
    }
    void stop()
    {
        stopping_.store(true);
        wake_.raise();
    }

    void run();

private:
    static void take_sample(void *context, const flux_sample &sample, std::uint64_t, std::time_t stamp_seconds)
    {
        auto *self = static_cast<publisher *>(context);
        self->newest_.store(packed_reading(sample, stamp_seconds), std::memory_order_relaxed);
        // In sfu on a day the station has a calibration for (its levels in the board's own units).
        const station_calibration *calibration = calibration_of_day(self->station_, day_of(sample));
        self->newest_sfu_.store(calibration ? flux_sfu(self->station_, *calibration,
                                                       sample.full_scale > 0 ? sample.full : sample.flux)
                                            : NO_SFU,
                                std::memory_order_relaxed);
        self->wake_.raise();
    }
    static void take_pause(void *context, bool paused)
    {
        auto *self = static_cast<publisher *>(context);
        self->paused_.store(paused, std::memory_order_relaxed);
        self->wake_.raise();
    }

    static void on_connect(mosquitto *, void *context, int reason)
    {
        static_cast<publisher *>(context)->connected(reason);
    }
    static void on_disconnect(mosquitto *, void *context, int rc)
    {
        auto *self = static_cast<publisher *>(context);
        if (self->drop_reason_.empty())
            self->drop_reason_ = rc == 0 ? "disconnected" : client_failure(rc, *self);
    }
    static void on_message(mosquitto *, void *context, const mosquitto_message *,
                           const mosquitto_property *properties)
    {
        static_cast<publisher *>(context)->archive_told(properties);
    }
    static void on_publish(mosquitto *, void *context, int mid, int reason, const mosquitto_property *)
    {
        auto *self = static_cast<publisher *>(context);
        if (mid == self->stopped_mid_)
            self->stopped_acknowledged_ = true; // answered, either way
        // MQTT 5's reason: the broker refused the message (its ACL), which is not acknowledged.
        if (reason >= 0x80) {
            self->refused(reason);
            return;
        }
        const auto batch = std::find_if(self->in_flight_.begin(), self->in_flight_.end(),
                                        [mid](const sent_batch &sent) { return sent.mid == mid; });
        if (batch == self->in_flight_.end())
            return;
        batch->acknowledged = true;
        if (std::exchange(self->refused_, false))
            self->taken();
    }

    void connected(int reason);
    void refused(int reason);
    void taken();
    void archive_told(const mosquitto_property *properties);
    void connect();
    void drop_connection(std::string reason);
    void say_failure(const std::string &reason);
    bool service(milliseconds timeout);
    bool publish_backlog();
    void look_again(bool woken, bool found);
    void publish_bursts();
    void publish_status(bool force);
    bool publish(const std::string &topic, const std::string &payload, bool retain, mosquitto_property *properties,
                 int *mid);
    void settle();
    milliseconds next_timeout(clock_type::time_point now) const;
    void final_flush();

    const broker_login login_;
    const station_description station_;
    log_outbox outbox_;
    std::string (*const pause_reason_)();
    const std::string cursor_path_;
    const std::string topic_;
    const std::string description_; // the station's file as others may read it
    const wake_signal wake_;

    // Told from other threads.
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> newest_{0};
    static constexpr double NO_SFU = -1e300;
    std::atomic<double> newest_sfu_{NO_SFU};
    std::atomic<bool> paused_{false};
    std::atomic<log_state> log_{log_state::off};
    one_way_ring<burst_note, BURSTS_IN_TRANSIT> bursts_;

    // The publisher's thread alone.
    mqtt_client client_{nullptr, mosquitto_destroy};
    bool connected_ = false;
    std::string drop_reason_; // set by a callback: the connection is to be dropped
    back_off retries_;
    clock_type::time_point next_attempt_{};
    std::string said_failure_;
    bool said_connected_ = false;
    bool refused_ = false; // the broker refused a message, and has taken no readings since
    log_position cursor_;
    log_position sent_;
    std::deque<sent_batch> in_flight_;
    int stopped_mid_ = -1; // the status "stopped", at the end
    bool stopped_acknowledged_ = false;
    std::optional<clock_type::time_point> recheck_at_;
    milliseconds recheck_step_{FIRST_RECHECK};
    std::string said_cursor_failure_;
    std::optional<log_position> rewound_to_; // on this connection
    // What the retained status said last, and when.
    std::string status_said_;
    std::uint64_t status_reading_ = 0;
    clock_type::time_point status_time_{};
};

void publisher::say_failure(const std::string &reason)
{
    if (reason == said_failure_)
        return;
    said_failure_ = reason;
    said_connected_ = false;
    say_on_stderr("vantor: no connection to the broker at %s: %s; trying again, the log keeps the readings",
                  login_.url.c_str(), reason.c_str());
}

// The broker takes the station's messages: said once, until it fails.
void publisher::taken()
{
    retries_.reset();
    said_failure_.clear();
    if (!said_connected_)
        say_on_stderr("vantor: publishing to the broker at %s as %s", login_.url.c_str(), topic_.c_str());
    said_connected_ = true;
}

void publisher::connected(int reason)
{
    if (reason != 0) {
        drop_reason_ = std::string("the broker refused the connection (") + mosquitto_reason_string(reason) +
                       (login_.user.empty() ? ")" : "): check the user " + login_.user + " and its password file");
        return;
    }
    connected_ = true;
    // While the broker refuses the station's messages, a connection is no news, and the pauses
    // between attempts grow.
    if (!refused_)
        taken();
    rewound_to_.reset();
    // The archive's account of this station, kept at the broker: at once, and on every change.
    mosquitto_subscribe_v5(client_.get(), nullptr, (topic_ + "archived").c_str(), 1, 0, nullptr);
    publish_status(true);
    // Whose readings they are and in what unit, for the archive to keep beside them.
    publish(topic_ + "station", description_, true, nullptr, nullptr);
}

// Nothing of the station's is published while the broker refuses some of it: the connection is
// dropped (mosquitto itself drops it after a refusal when its queues are unbounded), and what was
// in flight goes again from the cursor on the next one.
void publisher::refused(int reason)
{
    refused_ = true;
    if (drop_reason_.empty())
        drop_reason_ = std::string("the broker refused the station's messages on ") + topic_ + " (" +
                       mosquitto_reason_string(reason) + "): let " +
                       (login_.user.empty() ? "this station" : "the user " + login_.user) + " write " + topic_ +
                       "# in the broker's ACL";
}

// The archive has bytes of the logs beyond a place it does not hold whole: the broker lost what it
// had acknowledged there. The cursor goes back to the earliest such place behind it, and the rest
// goes again (the archive places each message by its offset, so what it had stays as it was).
void publisher::archive_told(const mosquitto_property *properties)
{
    struct told_file {
        log_position whole;
        std::uint64_t received;
    };
    std::vector<told_file> files;
    each_user_property(properties, [&](const std::string &name, const std::string &value) {
        std::uint64_t whole = 0;
        std::uint64_t received = 0;
        if (read_archived(value, whole, received)) {
            if (std::string stamp = outbox_.stamp_of(name); !stamp.empty())
                files.push_back({{name, whole, std::move(stamp)}, received});
        }
    });
    std::optional<log_position> rewind;
    // A file of the log between two the archive holds, of which it holds nothing.
    std::sort(files.begin(), files.end(), [](const told_file &a, const told_file &b) { return before(a.whole, b.whole); });
    for (std::size_t at = 1; at < files.size(); ++at) {
        log_position next{files[at - 1].whole.file, 0, files[at - 1].whole.first_stamp};
        if (outbox_.next_file(next) && before(next, files[at].whole) && next.file != files[at].whole.file &&
            before(next, cursor_) && (!rewind || before(next, *rewind)))
            rewind = next;
    }
    for (const told_file &file : files) {
        bool lacking = file.received > file.whole.offset;
        for (const told_file &later : files) {
            if (!lacking && later.received > 0 && before(file.whole, later.whole) && later.whole.file != file.whole.file)
                lacking = file.whole.offset < outbox_.size_of(file.whole.file);
        }
        if (lacking && before(file.whole, cursor_) && (!rewind || before(file.whole, *rewind)))
            rewind = file.whole;
    }
    if (!rewind || (rewound_to_ && same_place(*rewound_to_, *rewind)))
        return;
    say_on_stderr("vantor: the archive lacks %s from byte %llu on, which the broker had acknowledged: publishing "
                  "it again from there",
                  rewind->file.c_str(), static_cast<unsigned long long>(rewind->offset));
    rewound_to_ = rewind;
    in_flight_.clear();
    cursor_ = sent_ = *rewind;
    save_cursor(cursor_path_, cursor_);
}

void publisher::connect()
{
    logged_error.clear();
    std::string reason;
    client_ = new_client(nullptr, true, *this, login_, reason);
    if (!client_) {
        drop_connection(reason);
        return;
    }
    mosquitto_connect_callback_set(client_.get(), on_connect);
    mosquitto_disconnect_callback_set(client_.get(), on_disconnect);
    mosquitto_publish_v5_callback_set(client_.get(), on_publish);
    mosquitto_message_v5_callback_set(client_.get(), on_message);
    const std::string will = "{\"state\":\"offline\"}";
    mosquitto_will_set(client_.get(), (topic_ + "status").c_str(), static_cast<int>(will.size()), will.data(), 1, true);
    const int rc = mosquitto_connect_async(client_.get(), login_.address.host.c_str(), login_.address.port,
                                           KEEPALIVE_SECONDS);
    if (rc != MOSQ_ERR_SUCCESS)
        drop_connection(client_failure(rc, *this));
}

// The connection is given up: what was in flight goes again from the cursor on the next one.
void publisher::drop_connection(std::string reason)
{
    client_.reset();
    connected_ = false;
    drop_reason_.clear();
    in_flight_.clear();
    sent_ = cursor_;
    say_failure(reason);
    next_attempt_ = clock_type::now() + retries_.next_pause();
}

milliseconds publisher::next_timeout(clock_type::time_point now) const
{
    auto until = now + IDLE_LOOK;
    if (!client_)
        until = std::min(until, next_attempt_);
    if (recheck_at_)
        until = std::min(until, *recheck_at_);
    return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(until - now));
}

// Waits for the socket or a wake-up, then lets the library read, write and keep the connection
// alive. False when the connection is to be dropped (drop_reason_ says why).
bool publisher::service(milliseconds timeout)
{
    std::array<pollfd, 2> watched{{wake_.poll_entry(), {-1, 0, 0}}};
    if (client_) {
        watched[1].fd = mosquitto_socket(client_.get());
        watched[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(client_.get()) ? POLLOUT : 0));
    }
    poll(watched.data(), watched.size(), static_cast<int>(timeout.count()));
    wake_.take(watched[0]);
    if (!client_)
        return true;
    int rc = MOSQ_ERR_SUCCESS;
    if (watched[1].revents & (POLLIN | POLLHUP | POLLERR))
        rc = mosquitto_loop_read(client_.get(), 1);
    if (rc == MOSQ_ERR_SUCCESS && (watched[1].revents & POLLOUT))
        rc = mosquitto_loop_write(client_.get(), 1);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_misc(client_.get());
    if (rc != MOSQ_ERR_SUCCESS && drop_reason_.empty())
        drop_reason_ = client_failure(rc, *this);
    return drop_reason_.empty();
}

bool publisher::publish(const std::string &topic, const std::string &payload, bool retain,
                        mosquitto_property *properties, int *mid)
{
    const int rc = mosquitto_publish_v5(client_.get(), mid, topic.c_str(), static_cast<int>(payload.size()),
                                        payload.data(), 1, retain, properties);
    mosquitto_property_free_all(&properties);
    if (rc != MOSQ_ERR_SUCCESS && drop_reason_.empty())
        drop_reason_ = client_failure(rc, *this);
    return rc == MOSQ_ERR_SUCCESS;
}

// Fills the window of messages in flight; true when the log had something.
bool publisher::publish_backlog()
{
    bool found = false;
    log_batch batch;
    while (connected_ && drop_reason_.empty() && in_flight_.size() < MOST_IN_FLIGHT &&
           outbox_.next_batch(sent_, BATCH_BYTES, batch)) {
        found = true;
        mosquitto_property *properties = nullptr;
        mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "file", batch.start.file.c_str());
        mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "offset",
                                           std::to_string(batch.start.offset).c_str());
        int mid = 0;
        if (!publish(topic_ + "readings", batch.bytes, false, properties, &mid))
            break;
        sent_ = batch.start;
        sent_.offset = batch.end;
        in_flight_.push_back({mid, sent_});
    }
    if (const std::string notice = outbox_.notice(); !notice.empty())
        say_on_stderr("vantor: %s", notice.c_str());
    return found;
}

// A sample whose line was not in the log yet: looked for again a few times, a little later each.
void publisher::look_again(bool woken, bool found)
{
    const auto now = clock_type::now();
    if (found || !connected_) {
        recheck_at_.reset();
    } else if (woken) {
        recheck_step_ = FIRST_RECHECK;
        recheck_at_ = now + recheck_step_;
    } else if (recheck_at_ && now >= *recheck_at_) {
        recheck_step_ *= 2;
        recheck_at_ = recheck_step_ > LAST_RECHECK ? std::nullopt : std::optional(now + recheck_step_);
    }
}

void publisher::publish_bursts()
{
    while (connected_ && drop_reason_.empty()) {
        const burst_note *note = bursts_.oldest();
        if (!note)
            return;
        const std::string payload =
            std::string("{\"phase\":\"") + phase_name(note->phase) + "\",\"event\":" +
            // In sfu on a day the station has a calibration for, as the web view and vantor-events give it.
            event_json(as_described(note->event, station_)) + "}";
        if (!publish(topic_ + "events", payload, false, nullptr, nullptr))
            return;
        bursts_.drop_oldest();
    }
}

// On a change of state at once, for a newer reading every STATUS_PERIOD.
void publisher::publish_status(bool force)
{
    if (!connected_ || !drop_reason_.empty())
        return;
    const bool paused = paused_.load(std::memory_order_relaxed);
    std::string state = std::string("{\"state\":\"") + (paused ? "paused" : "running") + "\"";
    if (paused && pause_reason_)
        state += ",\"reason\":" + json_string(pause_reason_());
    state += std::string(",\"log\":\"") + log_state_name(log_.load(std::memory_order_relaxed)) + "\"";
    const std::uint64_t newest = newest_.load(std::memory_order_relaxed);
    const auto now = clock_type::now();
    const bool changed = state != status_said_;
    // The first reading at once, later ones every STATUS_PERIOD.
    const bool reading_due = newest != status_reading_ && (status_reading_ == 0 || now - status_time_ >= STATUS_PERIOD);
    if (!force && !changed && !reading_due)
        return;
    std::string payload = state;
    if (newest != 0)
        payload += ",\"newest\":" + reading_json(newest) + ",\"newest_sfu\":" + sfu_json(newest_sfu_.load(std::memory_order_relaxed));
    payload += "}";
    if (publish(topic_ + "status", payload, true, nullptr, nullptr)) {
        status_said_ = state;
        status_reading_ = newest;
        status_time_ = now;
    }
}

// The cursor follows the acknowledged messages, in order, and is written once for all of them.
void publisher::settle()
{
    bool moved = false;
    while (!in_flight_.empty() && in_flight_.front().acknowledged) {
        cursor_ = in_flight_.front().end;
        in_flight_.pop_front();
        moved = true;
    }
    if (!moved)
        return;
    const int error = save_cursor(cursor_path_, cursor_);
    const std::string failure = error ? std::strerror(error) : "";
    if (failure != said_cursor_failure_ && !failure.empty())
        say_on_stderr("vantor: cannot write the network's cursor %s (%s); after a restart the readings since the "
                      "last one written are published again",
                      cursor_path_.c_str(), failure.c_str());
    said_cursor_failure_ = failure;
}

void publisher::final_flush()
{
    const auto deadline = clock_type::now() + FINAL_FLUSH;
    while (connected_ && drop_reason_.empty() && clock_type::now() < deadline) {
        const bool more = publish_backlog();
        if (!more && in_flight_.empty())
            break;
        service(milliseconds(20));
        settle();
    }
    if (!connected_ || !drop_reason_.empty())
        return;
    if (publish(topic_ + "status", "{\"state\":\"stopped\"}", true, nullptr, &stopped_mid_)) {
        while (!stopped_acknowledged_ && drop_reason_.empty() && clock_type::now() < deadline + milliseconds(300))
            service(milliseconds(20));
    }
    mosquitto_disconnect(client_.get());
    mosquitto_loop_write(client_.get(), 1);
}

void publisher::run()
{
    remove_stale_temporaries(cursor_path_);
    if (load_cursor(cursor_path_, cursor_))
        sent_ = cursor_;
    while (!stopping_.load()) {
        const auto now = clock_type::now();
        if (!client_ && now >= next_attempt_)
            connect();
        const std::uint64_t newest_before = newest_.load(std::memory_order_relaxed);
        if (!service(next_timeout(clock_type::now()))) {
            drop_connection(drop_reason_);
            continue;
        }
        look_again(newest_.load(std::memory_order_relaxed) != newest_before, publish_backlog());
        publish_bursts();
        publish_status(false);
        settle();
        if (!drop_reason_.empty())
            drop_connection(drop_reason_);
    }
    final_flush();
    settle();
}

// The live finder's news, queued for the events topic.
class publisher_bursts final : public burst_listener {
public:
    explicit publisher_bursts(publisher &work) : work_(work) {}
    void told(burst_phase phase, const burst_event &event) override { work_.hand_burst({event, phase}); }

private:
    publisher &work_;
};

} // namespace

// The publisher is shared with its thread, which keeps it alive when a stop gives up on it.
struct station_publisher::parts {
    explicit parts(std::shared_ptr<publisher> made) : work(std::move(made)), bursts(*work) {}

    std::shared_ptr<publisher> work;
    publisher_bursts bursts;
    std::unique_ptr<worker> thread;
};

std::unique_ptr<station_publisher> station_publisher::start(const network_settings &settings,
                                                            const std::string &log_name,
                                                            std::string (*pause_reason)(), std::string &refusal)
{
    broker_login login;
    if (const std::string wrong = read_broker_login(settings, login); !wrong.empty()) {
        refusal = "vantor: " + wrong + "; the station goes on without the network";
        return nullptr;
    }
    if (password_in_clear(login))
        say_on_stderr("vantor: the password for %s crosses the network in the clear: use mqtts:// with a CA file",
                      login.url.c_str());
    start_mqtt_library();
    auto work = std::make_shared<publisher>(settings, std::move(login), log_name, pause_reason);
    if (!work->ready()) {
        refusal = std::string("vantor: no wake-up for the publisher (") + std::strerror(errno) +
                  "); the station goes on without the network";
        return nullptr;
    }
    auto started = std::make_unique<parts>(work);
    started->thread = std::make_unique<worker>([work] { work->run(); });
    return std::unique_ptr<station_publisher>(new station_publisher(std::move(started)));
}

station_publisher::station_publisher(std::unique_ptr<parts> started) : parts_(std::move(started)) {}

station_publisher::~station_publisher()
{
    parts_->work->stop();
    // Waits for a thread still running; one that stop_within left behind is not waited for again.
    parts_->thread.reset();
}

sample_subscriber station_publisher::subscriber()
{
    return parts_->work->subscriber();
}

void station_publisher::tell_log(bool on, bool failing)
{
    parts_->work->set_log(failing ? log_state::failing : on ? log_state::on : log_state::off);
}

burst_listener &station_publisher::bursts()
{
    return parts_->bursts;
}

bool station_publisher::stop_within(std::chrono::milliseconds limit)
{
    parts_->work->stop();
    return parts_->thread->finish_within(limit);
}
