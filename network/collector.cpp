#include "network/collector.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <set>

#include "network/archive.h"
#include "network/collector_web.h"
#include "network/network_watch.h"
#include "sample/back_off.h"
#include "sample/stderr_line.h"
#include "sample/escape.h"
#include "station/station_file.h"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds IDLE_LOOK{1000};
constexpr int KEEPALIVE_SECONDS = 30;
// The broker keeps the session, and what it holds for it, this long while the archive is away.
constexpr int SESSION_SECONDS = 30 * 24 * 3600;
// As many messages in flight as MQTT allows: the messages that arrive while the disk flushes are
// one batch with one flush a file, so that a slower disk makes larger batches, not a longer queue.
constexpr int RECEIVE_MAXIMUM = 65535;
// Reads between two flushes at most (about a packet each).
constexpr int MOST_READS_A_FLUSH = 65536;
constexpr char READINGS[] = "vantor/+/readings";
constexpr char DESCRIPTIONS[] = "vantor/+/station";
constexpr char STATUSES[] = "vantor/+/status";
// Each network event found in the archive, when new or changed: for whoever follows the network.
constexpr char NETWORK_EVENTS[] = "vantor/network/events";
// No station's topic, and ignored here: where the collector asks whether a client without a login
// may publish on a station's readings.
constexpr char PROBE_TOPIC[] = "vantor/$probe/readings";
constexpr milliseconds PROBE_PATIENCE{5000};
// mosquitto closes a session's old connection without the DISCONNECT that says it was taken over:
// lost again and again this soon after the subscription, it is taken to be.
constexpr clock_type::duration QUICK_LOSS = std::chrono::seconds(10);
constexpr int QUICK_LOSSES_SAID = 3;
// A topic or file name from the network is said cut to this many characters.
constexpr std::size_t SHOWN_CHARACTERS = 80;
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

// A text from the network as one line says it: at most SHOWN_CHARACTERS characters (UTF-8's, whole),
// cut with "...", a control character as '?'. A topic may be 64 kB long.
std::string shown(std::string_view text)
{
    std::string out;
    std::size_t characters = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xc0) != 0x80 && characters++ == SHOWN_CHARACTERS)
            return out + "...";
        out += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    return out;
}

std::string mebibytes(std::uint64_t bytes)
{
    char words[32];
    std::snprintf(words, sizeof words, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
    return words;
}

bool offset_of(const std::string &text, std::uint64_t &offset)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// A client without a login publishing one message at QoS 1: the broker's answer, from its CONNACK
// or its PUBACK (MQTT 5's reason codes: below 0x80 it took the message).
class anonymous_probe final : public client_context {
public:
    bool may_publish(const broker_login &login)
    {
        broker_login anonymous = login;
        anonymous.user.clear();
        anonymous.password.clear();
        std::string reason;
        const mqtt_client client = new_client(nullptr, true, *this, anonymous, reason);
        if (!client)
            return false;
        mosquitto_connect_v5_callback_set(client.get(), on_connect);
        mosquitto_publish_v5_callback_set(client.get(), on_publish);
        if (mosquitto_connect_bind_v5(client.get(), login.address.host.c_str(), login.address.port,
                                      KEEPALIVE_SECONDS, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
            return false;
        const auto deadline = clock_type::now() + PROBE_PATIENCE;
        while (!answered_ && clock_type::now() < deadline) {
            if (mosquitto_loop(client.get(), 100, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
        mosquitto_disconnect(client.get());
        return taken_;
    }

private:
    static void on_connect(mosquitto *client, void *context, int reason, int, const mosquitto_property *)
    {
        auto *self = static_cast<anonymous_probe *>(context);
        if (reason != 0 || mosquitto_publish_v5(client, nullptr, PROBE_TOPIC, 0, nullptr, 1, false, nullptr) !=
                               MOSQ_ERR_SUCCESS)
            self->answered_ = true;
    }
    static void on_publish(mosquitto *, void *context, int, int reason, const mosquitto_property *)
    {
        auto *self = static_cast<anonymous_probe *>(context);
        self->taken_ = reason < 0x80;
        self->answered_ = true;
    }

    bool answered_ = false;
    bool taken_ = false;
};

class collector final : public client_context {
public:
    collector(const collector_settings &settings, archive &files, int signals, station_board *board,
              network_watch &watch)
        : settings_(settings), files_(files), signals_(signals), board_(board), watch_(watch)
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
        // Kept for the session: a station's description or readings sent while the archive is away
        // come when it is back.
        char *kept[] = {const_cast<char *>(READINGS), const_cast<char *>(DESCRIPTIONS)};
        mosquitto_subscribe_multiple(client, &self->readings_mid_, 2, kept, 1, 0, nullptr);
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
        for (int at = 0; at < 2; ++at) {
            if (count < 2 || granted[at] > 1) {
                self->drop_reason_ = "the broker refused the subscription to " +
                                     std::string(at == 0 ? READINGS : DESCRIPTIONS);
                return;
            }
        }
        self->subscribed();
    }
    static void on_disconnect(mosquitto *, void *context, int rc, const mosquitto_property *)
    {
        auto *self = static_cast<collector *>(context);
        self->lost_ = self->lost_ || rc != 0;
        if (self->drop_reason_.empty())
            self->drop_reason_ = self->disconnect_words(rc);
    }
    static void on_message(mosquitto *, void *context, const mosquitto_message *message,
                           const mosquitto_property *properties)
    {
        static_cast<collector *>(context)->take(*message, properties);
    }

    std::string disconnect_words(int rc) const;
    std::string taken_over_words(bool surely) const;
    void subscribed();
    void note_lasting_connection();
    void take(const mosquitto_message &message, const mosquitto_property *properties);
    void take_description(const std::string &indicator, const mosquitto_message &message);
    void take_readings(const std::string &indicator, const mosquitto_message &message,
                       const mosquitto_property *properties);
    void report_archived();
    void publish_network_events();
    void probe_the_broker();
    void connect();
    void drop_connection(std::string reason);
    bool read_a_batch();
    bool service(milliseconds timeout);

    const collector_settings &settings_;
    archive &files_;
    const int signals_;
    station_board *const board_; // null without a web view
    network_watch &watch_;
    int readings_mid_ = 0;
    std::set<std::string> unreported_;
    std::map<std::string, clock_type::time_point> reported_;
    bool stopping_ = false;

    mqtt_client client_{nullptr, mosquitto_destroy};
    std::string drop_reason_;
    std::string write_failure_; // since the last durable point
    std::string said_failure_;
    bool said_subscribed_ = false;
    bool subscribed_ = false; // on this connection
    clock_type::time_point subscribed_at_{};
    bool lost_ = false; // this connection, by the broker or the network
    int quick_losses_ = 0;
    bool probe_due_ = false; // once in a run, when the broker first took the subscription
    bool probed_ = false;
    back_off retries_;
    clock_type::time_point next_attempt_{};
    std::uint64_t messages_ = 0;
};

// rc: the library's error, or the reason code of the broker's DISCONNECT (0x80 and above).
std::string collector::disconnect_words(int rc) const
{
    if (rc == MQTT_RC_SESSION_TAKEN_OVER)
        return taken_over_words(true);
    if (rc >= 0x80)
        return std::string("the broker closed the connection (") + mosquitto_reason_string(rc) + ")";
    return rc == 0 ? "disconnected" : client_failure(rc, *this);
}

std::string collector::taken_over_words(bool surely) const
{
    return "the broker " + std::string(surely ? "gave" : "keeps giving") + " the session " +
           shown(settings_.client_id) +
           " to another client with the same client id (another vantor-collect?): give each collector of this broker "
           "its own --client-id";
}

void collector::subscribed()
{
    subscribed_ = true;
    subscribed_at_ = clock_type::now();
    probe_due_ = !probed_;
    if (quick_losses_ >= QUICK_LOSSES_SAID)
        return; // fought over: said once, and the pauses between attempts grow
    retries_.reset();
    said_failure_.clear();
    if (!said_subscribed_)
        say_on_stderr("vantor-collect: archiving %s from %s in %s", READINGS, settings_.login.url.c_str(),
                      settings_.directory.c_str());
    said_subscribed_ = true;
}

// A connection fought over that has lasted since: the fight is over.
void collector::note_lasting_connection()
{
    if (quick_losses_ > 0 && subscribed_ && clock_type::now() - subscribed_at_ >= QUICK_LOSS) {
        quick_losses_ = 0;
        subscribed();
    }
}

void collector::take(const mosquitto_message &message, const mosquitto_property *properties)
{
    ++messages_;
    if (std::strcmp(message.topic, PROBE_TOPIC) == 0)
        return;
    const auto [indicator, kind] = levels_of(message.topic);
    if (kind == "status") {
        if (board_ && safe_indicator(indicator))
            board_->take_status(indicator, std::string(static_cast<const char *>(message.payload),
                                                       static_cast<std::size_t>(message.payloadlen)),
                                std::time(nullptr));
        return;
    }
    if (kind == "station") {
        take_description(indicator, message);
        return;
    }
    take_readings(indicator, message, properties);
}

// The station's description, kept in its folder once it reads as a station's file; one that does
// not is said and dropped. An empty one (its retained message cleared) leaves the kept one.
void collector::take_description(const std::string &indicator, const mosquitto_message &message)
{
    if (!write_failure_.empty() || message.payloadlen == 0)
        return;
    const std::string text(static_cast<const char *>(message.payload), static_cast<std::size_t>(message.payloadlen));
    station_description described;
    std::string wrong = safe_indicator(indicator) ? read_station_text(shown(message.topic), text, described)
                                                  : "its topic names no station's folder";
    if (wrong.empty() && !described.indicator.empty() && described.indicator != indicator)
        wrong = "its indicator " + described.indicator + " is not the topic's";
    if (!wrong.empty()) {
        say_on_stderr("vantor-collect: the description on %s is not a station's file (%s); dropped it",
                      shown(message.topic).c_str(), wrong.c_str());
        return;
    }
    write_failure_ = files_.keep_description(indicator, text);
}

void collector::take_readings(const std::string &indicator, const mosquitto_message &message,
                              const mosquitto_property *properties)
{
    if (!write_failure_.empty())
        return; // not acknowledged either way: the connection is dropped after this read
    const std::string file = user_property(properties, "file");
    std::uint64_t offset = 0;
    const auto length = static_cast<std::uint64_t>(message.payloadlen);
    // No station's log grows to a terabyte: a larger offset is a message that can never be placed.
    constexpr std::uint64_t LARGEST_OFFSET = std::uint64_t{1} << 40;
    // Each refused message is acknowledged and dropped: it can never be placed, and would come back
    // for ever.
    if (!safe_indicator(indicator) || !archived_log_name(file) || !offset_of(user_property(properties, "offset"), offset) ||
        offset > LARGEST_OFFSET - length) {
        say_on_stderr("vantor-collect: a message on %s without a station, a file name or an offset that can be "
                      "archived (file \"%s\"); dropped it",
                      shown(message.topic).c_str(), shown(file).c_str());
        return;
    }
    // Written, it would make a sparse file as long, which every reader of the archive would pass
    // through. A station's own (an archive restored from a backup) is sent again from what the
    // archive holds once the station is told.
    if (const std::uint64_t held = files_.held(indicator, file); offset > held + settings_.largest_hole) {
        files_.note_refused(indicator, file, offset + length);
        say_on_stderr("vantor-collect: a message on %s puts %s at byte %llu, %s past the %llu bytes archived of it "
                      "(at most %s: --largest-hole); dropped it",
                      shown(message.topic).c_str(), shown(file).c_str(), static_cast<unsigned long long>(offset),
                      mebibytes(offset - held).c_str(), static_cast<unsigned long long>(held),
                      mebibytes(settings_.largest_hole).c_str());
        return;
    }
    write_failure_ =
        files_.place(indicator, file, offset, std::string_view(static_cast<const char *>(message.payload), length));
}

void collector::connect()
{
    logged_error.clear();
    lost_ = false;
    subscribed_ = false;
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
    const bool quick = lost_ && subscribed_ && clock_type::now() - subscribed_at_ < QUICK_LOSS;
    quick_losses_ = quick ? quick_losses_ + 1 : 0;
    if (quick_losses_ >= QUICK_LOSSES_SAID)
        reason = taken_over_words(false);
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
            lost_ = lost_ || rc == MOSQ_ERR_CONN_LOST;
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

void collector::publish_network_events()
{
    for (const std::string &record : watch_.take_news())
        mosquitto_publish_v5(client_.get(), nullptr, NETWORK_EVENTS, static_cast<int>(record.size()), record.data(), 1,
                             false, nullptr);
}

// Asks once whether a client without a login may publish on a station's topic; says when it may.
void collector::probe_the_broker()
{
    probe_due_ = false;
    probed_ = true;
    anonymous_probe probe;
    if (probe.may_publish(settings_.login))
        say_on_stderr("vantor-collect: a client without a login may publish on the stations' topics at %s (the "
                      "broker took a message on %s): anyone who reaches it can rewrite a station's archive; set "
                      "allow_anonymous false and an ACL letting each station write only its own topics (THE BROKER "
                      "in vantor-collect(1))",
                      settings_.login.url.c_str(), PROBE_TOPIC);
}

int collector::run()
{
    while (!stopping_) {
        if (!client_ && clock_type::now() >= next_attempt_)
            connect();
        if (client_) {
            if (!service(IDLE_LOOK))
                drop_connection(drop_reason_);
            else if (probe_due_)
                probe_the_broker();
            else
                note_lasting_connection();
            if (client_ && subscribed_)
                publish_network_events();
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

// A file kept open for each station between batches, rather than opened again for each: as many
// descriptors as the system lets the process have.
void allow_open_files()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int run_collector(const collector_settings &settings)
{
    allow_open_files();
    descriptor directory(open(settings.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.is_open()) {
        say_on_stderr("vantor-collect: cannot open the archive's folder %s (%s); make it or name another",
                      settings.directory.c_str(), std::strerror(errno));
        return 1;
    }
    std::string refusal;
    const descriptor lock = lock_archive(directory.get(), settings.directory, settings.client_id, refusal);
    if (!lock.is_open()) {
        say_on_stderr("vantor-collect: %s", refusal.c_str());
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
    network_watch watch(settings.directory, network_matching{});
    running_web web(nullptr);
    if (!settings.http_address.empty()) {
        int port = settings.http_port;
        std::string reason;
        web = start_collector_web(settings.http_address, port, settings.directory, board, watch, reason);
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
    collector work(settings, files, signals.get(), web ? &board : nullptr, watch);
    return work.run();
}
