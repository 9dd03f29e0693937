#include "network/collector.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <map>
#include <set>

#include "network/archive.h"
#include "network/collector_web.h"
#include "sample/back_off.h"
#include "sample/stderr_line.h"
#include "sample/escape.h"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds IDLE_LOOK{1000};
constexpr int KEEPALIVE_SECONDS = 30;
// The broker keeps the session, and what it holds for it, this long while the archive is away.
constexpr int SESSION_SECONDS = 30 * 24 * 3600;
// As many messages in flight as the broker gives: their writes share one flush to the disk.
constexpr int RECEIVE_MAXIMUM = 1000;
// Reads between two flushes at most.
constexpr int MOST_READS_A_FLUSH = 4096;
constexpr char READINGS[] = "vantor/+/readings";
constexpr char STATUSES[] = "vantor/+/status";
// A station's archived files are told at most this often.
constexpr milliseconds REPORT_PERIOD{1000};

std::string user_property(const mosquitto_property *properties, const char *wanted)
{
    std::string found;
    each_user_property(properties, [&](const std::string &name, const std::string &value) {
        if (name == wanted && found.empty())
            found = value;
    });
    return found;
}

// vantor/<indicator>/<kind>: the indicator and the kind, "" when the topic is not one.
std::pair<std::string, std::string> levels_of(const char *topic)
{
    char **levels = nullptr;
    int count = 0;
    if (mosquitto_sub_topic_tokenise(topic, &levels, &count) != MOSQ_ERR_SUCCESS)
        return {};
    std::pair<std::string, std::string> found;
    if (count == 3 && levels[1] && levels[2])
        found = {levels[1], levels[2]};
    mosquitto_sub_topic_tokens_free(&levels, count);
    return found;
}

// For people (mosquitto_sub), the same as the properties the stations read.
std::string archived_json(const std::vector<archived_file> &files)
{
    std::string json = "{\"files\":[";
    for (const archived_file &file : files) {
        json += (json.back() == '[' ? "" : ",") + std::string("{\"file\":") + json_string(file.file) +
                ",\"whole\":" + std::to_string(file.whole) + ",\"received\":" + std::to_string(file.received) + "}";
    }
    return json + "]}";
}

bool offset_of(const std::string &text, std::uint64_t &offset)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

class collector final : public client_context {
public:
    collector(const collector_settings &settings, archive &files, int signals, station_board *board)
        : settings_(settings), files_(files), signals_(signals), board_(board)
    {
    }

    int run();

private:
    static void on_connect(mosquitto *client, void *context, int reason, int, const mosquitto_property *)
    {
        auto *self = static_cast<collector *>(context);
        if (reason != 0) {
            self->drop_reason_ = std::string("the broker refused the connection (") + mosquitto_reason_string(reason) +
                                 ")";
            return;
        }
        mosquitto_subscribe_v5(client, &self->readings_mid_, READINGS, 1, 0, nullptr);
        // The page's states: the retained ones, never kept for the session.
        if (self->board_)
            mosquitto_subscribe_v5(client, nullptr, STATUSES, 0, 0, nullptr);
    }
    static void on_subscribe(mosquitto *, void *context, int mid, int count, const int *granted,
                             const mosquitto_property *)
    {
        auto *self = static_cast<collector *>(context);
        if (mid != self->readings_mid_)
            return;
        if (count < 1 || granted[0] > 1) {
            self->drop_reason_ = "the broker refused the subscription to " + std::string(READINGS);
            return;
        }
        self->subscribed();
    }
    static void on_disconnect(mosquitto *, void *context, int rc, const mosquitto_property *)
    {
        auto *self = static_cast<collector *>(context);
        if (self->drop_reason_.empty())
            self->drop_reason_ = rc == 0 ? "disconnected" : client_failure(rc, *self);
    }
    static void on_message(mosquitto *, void *context, const mosquitto_message *message,
                           const mosquitto_property *properties)
    {
        static_cast<collector *>(context)->take(*message, properties);
    }

    void subscribed();
    void take(const mosquitto_message &message, const mosquitto_property *properties);
    void take_readings(const std::string &indicator, const mosquitto_message &message,
                       const mosquitto_property *properties);
    void report_archived();
    void connect();
    void drop_connection(std::string reason);
    bool read_a_batch();
    bool service(milliseconds timeout);

    const collector_settings &settings_;
    archive &files_;
    const int signals_;
    station_board *const board_; // null without a web view
    int readings_mid_ = 0;
    std::set<std::string> unreported_;
    std::map<std::string, clock_type::time_point> reported_;
    bool stopping_ = false;

    mqtt_client client_{nullptr, mosquitto_destroy};
    std::string drop_reason_;
    std::string write_failure_; // since the last durable point
    std::string said_failure_;
    bool said_subscribed_ = false;
    back_off retries_;
    clock_type::time_point next_attempt_{};
    std::uint64_t messages_ = 0;
};

void collector::subscribed()
{
    retries_.reset();
    said_failure_.clear();
    if (!said_subscribed_)
        say_on_stderr("vantor-collect: archiving %s from %s in %s", READINGS, settings_.login.url.c_str(),
                      settings_.directory.c_str());
    said_subscribed_ = true;
}

void collector::take(const mosquitto_message &message, const mosquitto_property *properties)
{
    ++messages_;
    const auto [indicator, kind] = levels_of(message.topic);
    if (kind == "status") {
        if (board_ && safe_indicator(indicator))
            board_->take_status(indicator, std::string(static_cast<const char *>(message.payload),
                                                       static_cast<std::size_t>(message.payloadlen)),
                                std::time(nullptr));
        return;
    }
    take_readings(indicator, message, properties);
}

void collector::take_readings(const std::string &indicator, const mosquitto_message &message,
                              const mosquitto_property *properties)
{
    if (!write_failure_.empty())
        return; // not acknowledged either way: the connection is dropped after this read
    const std::string file = user_property(properties, "file");
    std::uint64_t offset = 0;
    const auto length = static_cast<std::uint64_t>(message.payloadlen);
    // No station's log grows to a terabyte: a larger offset is a message that can never be placed,
    // and writing it would make a sparse file as long or fail the same way at every delivery.
    constexpr std::uint64_t LARGEST_OFFSET = std::uint64_t{1} << 40;
    if (!safe_indicator(indicator) || !safe_file_name(file) || !offset_of(user_property(properties, "offset"), offset) ||
        offset > LARGEST_OFFSET - length) {
        // Acknowledged and dropped: it can never be placed, and would come back for ever.
        say_on_stderr("vantor-collect: a message on %s without a station, a file name or an offset that can be "
                      "archived (file \"%s\"); dropped it",
                      message.topic, file.c_str());
        return;
    }
    write_failure_ =
        files_.place(indicator, file, offset, std::string_view(static_cast<const char *>(message.payload), length));
}

void collector::connect()
{
    logged_error.clear();
    std::string reason;
    client_ = new_client(settings_.client_id.c_str(), false, *this, settings_.login, reason);
    if (!client_) {
        drop_connection(reason);
        return;
    }
    mosquitto_threaded_set(client_.get(), true);
    mosquitto_int_option(client_.get(), MOSQ_OPT_RECEIVE_MAXIMUM, RECEIVE_MAXIMUM);
    mosquitto_connect_v5_callback_set(client_.get(), on_connect);
    mosquitto_subscribe_v5_callback_set(client_.get(), on_subscribe);
    mosquitto_disconnect_v5_callback_set(client_.get(), on_disconnect);
    mosquitto_message_v5_callback_set(client_.get(), on_message);
    mosquitto_property *properties = nullptr;
    mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, SESSION_SECONDS);
    const int rc = mosquitto_connect_bind_v5(client_.get(), settings_.login.address.host.c_str(),
                                             settings_.login.address.port, KEEPALIVE_SECONDS, nullptr, properties);
    mosquitto_property_free_all(&properties);
    if (rc != MOSQ_ERR_SUCCESS)
        drop_connection(client_failure(rc, *this));
}

void collector::drop_connection(std::string reason)
{
    client_.reset();
    drop_reason_.clear();
    if (reason != said_failure_)
        say_on_stderr("vantor-collect: no connection to the broker at %s: %s; trying again",
                      settings_.login.url.c_str(), reason.c_str());
    said_failure_ = reason;
    said_subscribed_ = false;
    next_attempt_ = clock_type::now() + retries_.next_pause();
}

bool readable_now(int fd)
{
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, 0) > 0;
}

// Whatever the socket holds, message after message, up to a bound; false when it failed.
bool collector::read_a_batch()
{
    for (int reads = 0; reads < MOST_READS_A_FLUSH; ++reads) {
        const std::uint64_t before = messages_;
        const int rc = mosquitto_loop_read(client_.get(), 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            if (drop_reason_.empty())
                drop_reason_ = client_failure(rc, *this);
            return false;
        }
        if (!drop_reason_.empty())
            return false;
        if (messages_ == before && !readable_now(mosquitto_socket(client_.get())))
            return true;
    }
    return true;
}

// One pass: read, make durable, only then write (the acknowledgements among it). False when the
// connection is to be dropped.
bool collector::service(milliseconds timeout)
{
    std::array<pollfd, 2> watched{{{signals_, POLLIN, 0}, {mosquitto_socket(client_.get()), POLLIN, 0}}};
    if (mosquitto_want_write(client_.get()))
        watched[1].events |= POLLOUT;
    poll(watched.data(), watched.size(), static_cast<int>(timeout.count()));
    if (watched[0].revents & POLLIN)
        stopping_ = true;
    if (watched[1].revents & (POLLIN | POLLHUP | POLLERR))
        read_a_batch();
    const std::string durable = files_.make_durable();
    const std::string failed = !write_failure_.empty() ? write_failure_ : durable;
    write_failure_.clear();
    if (!failed.empty()) {
        say_on_stderr("vantor-collect: %s; nothing is acknowledged until it can be written, trying again",
                      failed.c_str());
        drop_reason_ = failed;
        said_failure_ = failed;
        return false;
    }
    if (!drop_reason_.empty())
        return false;
    report_archived();
    int rc = mosquitto_want_write(client_.get()) ? mosquitto_loop_write(client_.get(), 1) : MOSQ_ERR_SUCCESS;
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_misc(client_.get());
    if (rc != MOSQ_ERR_SUCCESS)
        drop_reason_ = client_failure(rc, *this);
    return drop_reason_.empty();
}

// What is on the disk now, each station's at most every REPORT_PERIOD: retained, so that a
// station that connects later learns it at once.
void collector::report_archived()
{
    for (const std::string &indicator : files_.take_changed())
        unreported_.insert(indicator);
    const auto now = clock_type::now();
    for (auto at = unreported_.begin(); at != unreported_.end();) {
        const auto last = reported_.find(*at);
        if (last != reported_.end() && now - last->second < REPORT_PERIOD) {
            ++at;
            continue;
        }
        const std::vector<archived_file> &files = files_.archived_files(*at);
        mosquitto_property *properties = nullptr;
        for (const archived_file &file : files)
            mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, file.file.c_str(),
                                               (std::to_string(file.whole) + " " + std::to_string(file.received)).c_str());
        const std::string payload = archived_json(files);
        mosquitto_publish_v5(client_.get(), nullptr, ("vantor/" + *at + "/archived").c_str(),
                             static_cast<int>(payload.size()), payload.data(), 1, true, properties);
        mosquitto_property_free_all(&properties);
        if (board_)
            board_->take_archived(*at, files);
        reported_[*at] = now;
        at = unreported_.erase(at);
    }
}

int collector::run()
{
    while (!stopping_) {
        if (!client_ && clock_type::now() >= next_attempt_)
            connect();
        if (client_) {
            if (!service(IDLE_LOOK))
                drop_connection(drop_reason_);
            continue;
        }
        const auto wait = std::chrono::ceil<milliseconds>(next_attempt_ - clock_type::now());
        pollfd watched{signals_, POLLIN, 0};
        if (poll(&watched, 1, static_cast<int>(std::max(milliseconds(0), wait).count())) > 0)
            stopping_ = true;
    }
    if (client_) {
        mosquitto_disconnect(client_.get());
        mosquitto_loop_write(client_.get(), 1);
    }
    return 0;
}

} // namespace

int run_collector(const collector_settings &settings)
{
    descriptor directory(open(settings.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.is_open()) {
        say_on_stderr("vantor-collect: cannot open the archive's folder %s (%s); make it or name another",
                      settings.directory.c_str(), std::strerror(errno));
        return 1;
    }
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stops, signal_number);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const descriptor signals(signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals.is_open()) {
        say_on_stderr("vantor-collect: no signal descriptor (%s)", std::strerror(errno));
        return 1;
    }
    start_mqtt_library();
    archive files(std::move(directory), settings.directory);
    station_board board;
    running_web web(nullptr);
    if (!settings.http_address.empty()) {
        int port = settings.http_port;
        std::string reason;
        web = start_collector_web(settings.http_address, port, settings.directory, board, reason);
        if (!web) {
            say_on_stderr("vantor-collect: cannot serve the stations' page on %s port %d (%s); choose another "
                          "address or port in VANTOR_HTTP=[ADDR:]PORT",
                          settings.http_address.c_str(), settings.http_port, reason.c_str());
            return 1;
        }
        say_on_stderr("vantor-collect: the stations' page at http://%s%s%s:%d/",
                      settings.http_address.find(':') == std::string::npos ? "" : "[",
                      settings.http_address.c_str(), settings.http_address.find(':') == std::string::npos ? "" : "]",
                      port);
    }
    collector work(settings, files, signals.get(), web ? &board : nullptr);
    return work.run();
}
