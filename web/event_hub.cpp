#include "web/event_hub.h"

#include <microhttpd.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "logs/calendar.h"
#include "logs/events_output.h"
#include "logs/events_search.h"
#include "sample/column_envelope.h"
#include "sample/stamp_text.h"
#include "station/calibration.h"
#include "station/clock_state.h"
#include "station/sun_position.h"
#include "web/event_text.h"

struct stream_client {
    MHD_Connection *connection;
    int socket; // watched while the connection is suspended, for the client's close
    std::string waiting; // bytes not yet handed to the server
    std::size_t handed = 0;
    bool suspended = false;
    bool ending = false;
};

namespace {

constexpr int CHART_COLUMNS = 1000;
constexpr std::int64_t CENTIS_PER_SECOND = 100;
// How far back the chart's spans reach: today from midnight, else the last six hours.
constexpr std::time_t LONGEST_SPAN_SECONDS = 6 * 3600;

std::int64_t centis_of(const flux_sample &sample, int offset_seconds)
{
    // The sample carries local time. timegm reads it as if it were UTC and the offset corrects
    // that: 12:00:00.25 at offset 7200 becomes 10:00:00 UTC, in hundredths, plus 25.
    std::tm calendar = calendar_of(sample);
    return (static_cast<std::int64_t>(timegm(&calendar)) - offset_seconds) * CENTIS_PER_SECOND +
           sample.time.hundredths;
}

std::string clock_time(const flux_sample &sample)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sample.time.hour, sample.time.minute, sample.time.second);
    return text;
}

std::string text_or_null(const std::string &text)
{
    return text.empty() ? "null" : json_string(text);
}

std::string missed_event(std::uint64_t first, std::uint64_t last)
{
    return named_event("missed", "{\"first\":" + std::to_string(first) + ",\"last\":" + std::to_string(last) + "}");
}

// The first reading a client that has the one numbered after wants. A number beyond the newest is
// from an earlier run of the station: everything is new.
std::uint64_t first_wanted(std::optional<std::uint64_t> after, std::uint64_t newest)
{
    return !after || *after > newest ? 1 : *after + 1;
}

void append_point(std::string &json, std::int64_t centis, int lowest, int highest)
{
    if (json.size() > 1)
        json += ',';
    json += '[' + std::to_string(centis * 10) + ',' + std::to_string(lowest) + ',' + std::to_string(highest) + ']';
}

void append_point(std::string &json, std::int64_t centis, double lowest, double highest)
{
    if (json.size() > 1)
        json += ',';
    char values[64];
    std::snprintf(values, sizeof values, ",%.1f,%.1f]", lowest, highest);
    json += '[' + std::to_string(centis * 10) + values;
}

// A point in the unit shown; none where the reading's day has none (before the first calibration).
void append_point(std::string &json, std::int64_t centis, int lowest, int highest,
                  const reading_trace::unit_of_reading &in_unit)
{
    if (!in_unit) {
        append_point(json, centis, lowest, highest);
        return;
    }
    const std::optional<double> low = in_unit(centis, lowest), high = in_unit(centis, highest);
    if (low && high)
        append_point(json, centis, *low, *high);
}

} // namespace

bool same_sample(const flux_sample &a, const flux_sample &b)
{
    return a.date.year == b.date.year && a.date.month == b.date.month && a.date.day == b.date.day &&
           a.time.hour == b.time.hour && a.time.minute == b.time.minute && a.time.second == b.time.second &&
           a.time.hundredths == b.time.hundredths && a.flux == b.flux;
}

bool same_facts(const station_facts &a, const station_facts &b)
{
    return a.log == b.log && a.interval_ms == b.interval_ms && a.has_extremes == b.has_extremes &&
           same_sample(a.highest, b.highest) && same_sample(a.lowest, b.lowest) && a.resets.count == b.resets.count &&
           a.log_reason == b.log_reason && a.lost_readings == b.lost_readings && a.picture_trouble == b.picture_trouble;
}

std::uint64_t reading_trace::pack(traced_reading reading)
{
    return (static_cast<std::uint64_t>(reading.centis) << 8) | static_cast<std::uint64_t>(reading.flux & 0xff);
}

traced_reading reading_trace::unpack(std::uint64_t word)
{
    return {static_cast<std::int64_t>(word >> 8), static_cast<int>(word & 0xff)};
}

void reading_trace::add(traced_reading reading)
{
    if (reading.centis < 0)
        return;
    if (runs_.empty() || unpack(runs_.back().back()).centis >= reading.centis)
        runs_.emplace_back();
    runs_.back().push_back(pack(reading));
}

std::deque<reading_trace::run> reading_trace::runs_of(const std::vector<traced_reading> &readings, std::int64_t before)
{
    std::deque<run> runs;
    std::int64_t last = INT64_MAX;
    for (const traced_reading &reading : readings) {
        if (reading.centis < 0 || reading.centis >= before)
            continue;
        if (reading.centis <= last)
            runs.emplace_back();
        runs.back().push_back(pack(reading));
        last = reading.centis;
    }
    return runs;
}

void reading_trace::add_earlier(const std::vector<traced_reading> &readings)
{
    std::deque<run> earlier = runs_of(readings, runs_.empty() ? INT64_MAX : unpack(runs_.front().front()).centis);
    runs_.insert(runs_.begin(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
}

void reading_trace::keep_from(std::int64_t centis)
{
    for (run &readings : runs_) {
        while (!readings.empty() && unpack(readings.front()).centis < centis)
            readings.pop_front();
    }
    runs_.erase(std::remove_if(runs_.begin(), runs_.end(), [](const run &readings) { return readings.empty(); }),
                runs_.end());
}

std::string reading_trace::points_json(std::int64_t from, std::int64_t to, int columns, const unit_of_reading &in_unit) const
{
    std::string json = "[";
    for (const run &readings : runs_) {
        const auto begin = std::lower_bound(readings.begin(), readings.end(), pack({from, 0}));
        const auto end = std::lower_bound(begin, readings.end(), pack({to, 0}));
        if (end - begin <= columns) {
            for (auto at = begin; at != end; ++at) {
                const traced_reading reading = unpack(*at);
                append_point(json, reading.centis, reading.flux, reading.flux, in_unit);
            }
            continue;
        }
        envelope_reducer reducer(from, to, columns);
        for (auto at = begin; at != end; ++at) {
            const traced_reading reading = unpack(*at);
            reducer.add(reading.centis, reading.flux);
        }
        for (const column_envelope &shown : reducer.columns())
            append_point(json, shown.first_at, shown.lowest, shown.highest, in_unit);
    }
    return json + "]";
}

event_hub::event_hub(const web_view_settings &settings, wake_signal &wake)
    : source_(settings.source), source_setting_(settings.source_setting), wake_(wake),
      converter_reason_(settings.pause_reason), source_lines_(settings.source_lines), station_(settings.station),
      station_file_(settings.station_file), started_(std::time(nullptr))
{
}

void event_hub::sample_taken(const flux_sample &sample, std::uint64_t sequence, std::time_t stamp_seconds)
{
    // A full ring (the hub starved for minutes) loses the sample here; its number's gap becomes a
    // "missed" event for the clients.
    arriving_.push({sample, sequence, stamp_seconds});
    wake_.raise();
}

void event_hub::pause_changed(bool paused)
{
    pause_arriving_.store(paused, std::memory_order_release);
    wake_.raise();
}

void event_hub::burst_told(burst_phase phase, const burst_event &event)
{
    bursts_arriving_.push({phase, event});
    wake_.raise();
}

void event_hub::level_learning(std::optional<std::int64_t> until)
{
    level_learnt_at_.store(until.value_or(0), std::memory_order_relaxed);
}

void event_hub::facts_shown(const station_facts &facts)
{
    facts_arriving_.publish(facts);
    wake_.raise();
}

void event_hub::pump(std::chrono::steady_clock::time_point now)
{
    const std::time_t wall = std::time(nullptr);
    std::vector<MHD_Connection *> waking;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Taken before the samples: every sample handed before the pause is then among them, and
        // the pause's reason names the last.
        const bool paused = pause_arriving_.load(std::memory_order_acquire);
        arriving_.drain([&](const taken_sample &taken) { take_sample(taken); });
        bursts_arriving_.drain([&](const told_burst &told) { take_burst(told); });
        station_facts facts;
        if (facts_arriving_.take(facts))
            take_facts(facts, wall);
        take_pause(paused, wall);
        follow_pause_reason(wall);
        if (now >= next_keep_alive_) {
            next_keep_alive_ = now + KEEP_ALIVE_EVERY;
            broadcast(":\n\n");
        }
        if (wall >= next_trim_) {
            next_trim_ = wall + 60;
            trace_.keep_from(std::min(local_midnight(wall, 0), wall - LONGEST_SPAN_SECONDS) * CENTIS_PER_SECOND);
        }
        for (stream_client *client : clients_) {
            if (client->suspended && (client->ending || client->handed < client->waiting.size())) {
                client->suspended = false;
                waking.push_back(client->connection);
            }
        }
    }
    resume(waking);
}

namespace {

// Until woken or longest has passed, and until one of the sockets is closed by its peer: those
// closed meanwhile.
std::vector<int> wait_watching(const wake_signal &wake, std::chrono::milliseconds longest,
                               const std::vector<int> &sockets)
{
    std::vector<pollfd> watched = {wake.poll_entry()};
    // Only the peer's close: a socket's own data would wake the loop again at once.
    for (const int socket : sockets)
        watched.push_back({socket, POLLRDHUP, 0});
    std::vector<int> closed;
    if (poll(watched.data(), watched.size(), static_cast<int>(longest.count())) <= 0)
        return closed;
    wake.take(watched[0]);
    for (std::size_t i = 1; i < watched.size(); ++i)
        if (watched[i].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
            closed.push_back(watched[i].fd);
    return closed;
}

} // namespace

// A suspended connection is not polled by the server: the hub watches its socket, so that a client
// that goes away frees its place at once rather than at the next event written to it.
void event_hub::wait_for_news(std::chrono::milliseconds longest)
{
    std::vector<int> sockets;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (const stream_client *client : clients_)
            if (client->suspended && !client->ending && client->socket >= 0)
                sockets.push_back(client->socket);
    }
    // Only this thread resumes a suspended connection, so none of these sockets is closed meanwhile.
    const std::vector<int> closed = wait_watching(wake_, longest, sockets);
    if (closed.empty())
        return;
    std::vector<MHD_Connection *> waking;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (stream_client *client : clients_) {
            if (client->suspended && std::find(closed.begin(), closed.end(), client->socket) != closed.end()) {
                client->ending = true;
                client->suspended = false;
                waking.push_back(client->connection);
            }
        }
    }
    resume(waking);
}

void event_hub::end_all_streams()
{
    std::vector<MHD_Connection *> waking;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ended_ = true;
        for (stream_client *client : clients_) {
            client->ending = true;
            // A suspended stream must be woken to end: only when the server calls stream_bytes
            // again does it learn that the client is ending.
            if (client->suspended) {
                client->suspended = false;
                waking.push_back(client->connection);
            }
        }
    }
    resume(waking);
}

// Only one thread resumes streams (the hub's, and after it the one that ends them), and a
// suspended connection stays as it is until then.
void event_hub::resume(std::vector<MHD_Connection *> &waiting)
{
    for (MHD_Connection *connection : waiting)
        MHD_resume_connection(connection);
}

void event_hub::take_sample(const taken_sample &taken)
{
    if (taken.sequence <= newest_)
        return;
    if (newest_ > 0 && taken.sequence > newest_ + 1)
        broadcast(missed_event(newest_ + 1, taken.sequence - 1));
    const int offset = zone_offset_at(taken.stamp_seconds);
    kept_reading &kept = kept_[taken.sequence % READINGS_KEPT];
    kept.sequence = taken.sequence;
    kept.json = reading_json(taken.sample, taken.sequence, offset, sample_sfu(station_, taken.sample));
    newest_centis_ = centis_of(taken.sample, offset);
    if (newest_ == 0)
        first_centis_ = newest_centis_;
    newest_ = taken.sequence;
    newest_sample_ = taken.sample;
    trace_.add({centis_of(taken.sample, offset), taken.sample.flux});
    broadcast(reading_event(taken.sequence, kept.json));
}

// A begin adds the event; its maxima and its end are the newest event's, since the finder follows
// one at a time.
void event_hub::take_burst(const told_burst &told)
{
    if (told.phase == burst_phase::begin)
        live_events_.push_back({told.event, true});
    else if (!live_events_.empty() && live_events_.back().event.begin == told.event.begin)
        live_events_.back() = {told.event, told.phase != burst_phase::end};
    broadcast(named_event("burst", event_json(as_described(told.event, station_),
                                              "\"phase\": " + json_string(phase_name(told.phase)))));
}

std::int64_t event_hub::live_since() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return newest_ == 0 ? std::int64_t{started_} * CENTIS_PER_SECOND : first_centis_;
}

std::vector<std::string> event_hub::live_events(std::int64_t from, std::int64_t to) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> objects;
    for (const live_event &e : live_events_) {
        if (e.event.begin >= from && e.event.begin < to)
            objects.push_back(
                event_json(as_described(e.event, station_), e.running ? "\"running\": true" : "\"running\": false"));
    }
    return objects;
}

void event_hub::take_facts(const station_facts &facts, std::time_t now)
{
    const station_facts before = facts_;
    const bool first = !facts_known_;
    facts_ = facts;
    facts_known_ = true;
    const std::string at = json_string(iso_time_of(now));
    if (first || before.log != facts.log || before.log_reason != facts.log_reason)
        broadcast(named_event("log", "{\"state\":\"" + std::string(log_state_word(facts.log)) + "\",\"time\":" + at +
                                         ",\"reason\":" + text_or_null(facts.log_reason) +
                                         ",\"lost_readings\":" + std::to_string(facts.lost_readings) + "}"));
    if (first || before.interval_ms != facts.interval_ms)
        broadcast(named_event("interval", "{\"interval_ms\":" + std::to_string(facts.interval_ms) + "}"));
    if (before.resets.count != facts.resets.count)
        broadcast(named_event("separator", "{\"time\":" + json_string(iso_time_of(facts.resets.at)) +
                                               ",\"after\":" + std::to_string(facts.resets.after) +
                                               ",\"logged\":" + (facts.resets.logged ? "true" : "false") + "}"));
    if (first || before.has_extremes != facts.has_extremes || !same_sample(before.highest, facts.highest) ||
        !same_sample(before.lowest, facts.lowest))
        broadcast(named_event("extremes", extremes_json(facts, now, station_)));
}

void event_hub::take_pause(bool paused, std::time_t now)
{
    if (paused == paused_)
        return;
    paused_ = paused;
    reason_ = paused ? pause_reason() : "";
    broadcast(named_event(paused ? "pause" : "resume", pause_json(now)));
}

// A converter may learn why it gives nothing after the pause began (numbers above its range count
// from the third): the clients hear the pause again, with the reason.
void event_hub::follow_pause_reason(std::time_t now)
{
    if (!paused_ || !converter_reason_)
        return;
    std::string known = converter_reason_();
    if (known.empty() || known == reason_)
        return;
    reason_ = std::move(known);
    broadcast(named_event("pause", pause_json(now)));
}

std::string event_hub::pause_json(std::time_t now) const
{
    return "{\"time\":" + json_string(iso_time_of(now)) + ",\"reason\":" + json_string(reason_) + "}";
}

std::string event_hub::pause_reason() const
{
    std::string known = converter_reason_ ? converter_reason_() : "";
    if (!known.empty())
        return known;
    if (newest_ == 0)
        return "no reading from " + source_ + " yet";
    return "no reading from " + source_ + " since " + clock_time(newest_sample_);
}

void event_hub::broadcast(const std::string &text)
{
    for (stream_client *client : clients_) {
        if (client->ending)
            continue;
        // Counts only bytes not yet handed over. With 1048500 waiting, an event of 100 bytes would
        // pass the limit of 1048576 and ends the stream instead. An event is appended whole or not
        // at all; the client stays listed until close_stream.
        if (client->waiting.size() - client->handed + text.size() > MOST_WAITING_BYTES) {
            client->ending = true; // its socket takes nothing: dropped rather than kept growing
            continue;
        }
        client->waiting += text;
    }
}

stream_client *event_hub::open_stream(MHD_Connection *connection, std::optional<std::uint64_t> after)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    auto *client = new stream_client{connection, info ? info->connect_fd : -1, {}, 0, false, false};
    std::lock_guard<std::mutex> hold(mutex_);
    client->ending = ended_;
    client->waiting = "retry: 3000\n\n" + named_event("status", status_locked()) + replay(after);
    clients_.push_back(client);
    return client;
}

// The kept reading of that number, or null: its slot holds an older one when the readings between
// were lost on their way in, the ring full.
const std::string *event_hub::held(std::uint64_t sequence) const
{
    const kept_reading &kept = kept_[sequence % READINGS_KEPT];
    return kept.sequence == sequence ? &kept.json : nullptr;
}

// Oldest first, from first on, within the last READINGS_KEPT numbers.
template <class Take>
void event_hub::each_held(std::uint64_t first, Take take) const
{
    const std::uint64_t oldest = newest_ >= READINGS_KEPT ? newest_ - READINGS_KEPT + 1 : 1;
    for (std::uint64_t sequence = std::max(first, oldest); sequence <= newest_; ++sequence) {
        if (const std::string *json = held(sequence))
            take(sequence, *json);
    }
}

std::string event_hub::replay(std::optional<std::uint64_t> after) const
{
    if (!after || newest_ == 0)
        return "";
    // Each run of numbers the hub does not hold (too old, or lost on their way in) is one event.
    std::uint64_t missing_from = first_wanted(after, newest_);
    std::string text;
    each_held(missing_from, [&](std::uint64_t sequence, const std::string &json) {
        if (missing_from < sequence)
            text += missed_event(missing_from, sequence - 1);
        text += reading_event(sequence, json);
        missing_from = sequence + 1;
    });
    return text;
}

ssize_t event_hub::stream_bytes(stream_client *client, char *buffer, std::size_t most)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (client->ending)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    const std::size_t left = client->waiting.size() - client->handed;
    if (left == 0) {
        // Nothing to send: the server forgets the connection until the hub has something, and the
        // hub watches its socket from its next wait on.
        client->suspended = true;
        MHD_suspend_connection(client->connection);
        wake_.raise();
        return 0;
    }
    const std::size_t count = std::min(left, most);
    std::memcpy(buffer, client->waiting.data() + client->handed, count);
    client->handed += count;
    if (client->handed == client->waiting.size()) {
        client->waiting.clear();
        client->handed = 0;
    }
    return static_cast<ssize_t>(count);
}

void event_hub::close_stream(stream_client *client)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Unlisted under the lock first, so that no broadcast or pump can reach the client when it
        // is deleted.
        clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    }
    delete client;
}

std::size_t event_hub::streams() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return clients_.size();
}

std::string event_hub::readings_json(std::optional<std::uint64_t> after) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Readings the hub does not hold are left out: each carries its number, so a script sees the gap.
    std::string json = "[";
    each_held(first_wanted(after, newest_), [&](std::uint64_t, const std::string &reading) {
        if (json.size() > 1)
            json += ',';
        json += reading;
    });
    return json + "]";
}

std::string event_hub::status_json() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return status_locked();
}

std::string event_hub::status_locked() const
{
    const std::time_t now = std::time(nullptr);
    const std::string *newest = newest_ == 0 ? nullptr : held(newest_);
    return std::string("{\"started\":") + json_string(iso_time_of(started_)) +
           ",\"newest\":" + (newest ? *newest : "null") +
           ",\"log\":\"" + log_state_word(facts_.log) + "\",\"interval_ms\":" + std::to_string(facts_.interval_ms) +
           ",\"paused\":" + (paused_ ? "true" : "false") +
           ",\"reason\":" + json_string(reason_) +
           ",\"level_learnt_until\":" + level_learnt_json() +
           ",\"extremes\":" + extremes_json(facts_, now, station_) + ",\"separators\":" + std::to_string(facts_.resets.count) +
           health_json(now) + sky_json(now) + units_json(now) + "}";
}

namespace {

std::string lines_json(const board_lines &lines)
{
    if (!lines.streams)
        return "null";
    return "{\"not_a_number\":" + std::to_string(lines.not_a_number) +
           ",\"above_range\":" + std::to_string(lines.above_range) +
           ",\"several_numbers\":" + std::to_string(lines.several_numbers) +
           ",\"no_field\":" + std::to_string(lines.no_field) + ",\"newest\":" + text_or_null(lines.newest_ignored) + "}";
}

std::string seconds_json(std::int64_t centiseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(centiseconds) / CENTIS_PER_SECOND);
    return text;
}

std::int64_t centis_now()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * CENTIS_PER_SECOND + now.tv_nsec / 10'000'000;
}

} // namespace

// While the burst finder learns the quiet level after a start or a gap: until when, at the earliest.
std::string event_hub::level_learnt_json() const
{
    const std::int64_t until = level_learnt_at_.load(std::memory_order_relaxed);
    if (until == 0)
        return "null";
    return json_string(iso_time_of(static_cast<std::time_t>(until / CENTIS_PER_SECOND)));
}

// What the observer needs to judge the station's health, beside what it shows.
std::string event_hub::health_json(std::time_t now) const
{
    const board_lines lines = source_lines_ ? source_lines_() : board_lines{};
    std::string json = ",\"age_s\":" + (newest_ == 0 ? std::string("null") : seconds_json(centis_now() - newest_centis_)) +
                       ",\"uptime_s\":" + std::to_string(now - started_) +
                       ",\"source\":" + text_or_null(source_setting_) +
                       ",\"source_kind\":" + (lines.streams ? text_or_null(lines.kind) : "null") +
                       ",\"ignored_lines\":" + lines_json(lines) +
                       ",\"log_reason\":" + text_or_null(facts_.log_reason) +
                       ",\"lost_readings\":" + std::to_string(facts_.lost_readings) +
                       ",\"picture_trouble\":" + text_or_null(facts_.picture_trouble);
    if (!disk_)
        return json + ",\"disk_free_bytes\":null,\"disk_total_bytes\":null,\"disk_nearly_full\":null";
    return json + ",\"disk_free_bytes\":" + std::to_string(disk_->free_bytes) +
           ",\"disk_total_bytes\":" + std::to_string(disk_->total_bytes) + ",\"disk_nearly_full\":" +
           (disk_nearly_full(disk_->free_bytes, disk_->total_bytes) ? "true" : "false");
}

// The sun from the site, the clock that stamps the readings, and the newest in solar flux units.
std::string event_hub::sky_json(std::time_t now) const
{
    const std::optional<clock_state> clock = read_clock_state();
    std::string json = ",\"clock\":" + (clock ? std::string("{\"synchronised\":") + (clock->synchronised ? "true" : "false") +
                                                     ",\"error_s\":" + seconds_json(std::llround(clock->error_s * 100)) + "}"
                                               : std::string("null"));
    json += ",\"sun\":";
    if (!station_.site) {
        json += "null";
    } else {
        const sun_place place = sun_at(*station_.site, static_cast<double>(now));
        if (const std::time_t midnight = local_midnight(now, 0); midnight != transit_day_) {
            transit_day_ = midnight;
            transit_ = sun_between(*station_.site, static_cast<double>(midnight),
                                   static_cast<double>(local_midnight(now, 1)))
                           .transit;
        }
        char angles[96];
        std::snprintf(angles, sizeof angles, "{\"elevation_deg\":%.2f,\"azimuth_deg\":%.2f,\"transit\":",
                      place.elevation_deg, place.azimuth_deg);
        json += angles + (transit_ ? json_string(iso_time_of(static_cast<std::time_t>(*transit_))) : "null") + "}";
    }
    return json + ",\"newest_sfu\":" + sfu_json(newest_ == 0 ? std::nullopt : sample_sfu(station_, newest_sample_));
}

// The unit the page shows today's figures in (sfu on a day the station has a calibration for), who
// the station is, and whether its calibration is older than its file allows.
std::string event_hub::units_json(std::time_t now) const
{
    const int today = local_day_of_time(now);
    const std::string notice = old_calibration_notice(station_, station_file_.empty() ? "the station's file" : station_file_, today);
    return std::string(",\"unit\":") + (calibration_of_day(station_, today) ? "\"sfu\"" : "\"adu\"") +
           ",\"name\":" + text_or_null(station_.name) + ",\"indicator\":" + text_or_null(station_.indicator) +
           ",\"old_calibration\":" + text_or_null(notice);
}

void event_hub::disk_seen(std::optional<disk_space> disk)
{
    std::lock_guard<std::mutex> hold(mutex_);
    disk_ = disk;
}

std::string event_hub::chart_json(chart_span span) const
{
    const std::time_t now = std::time(nullptr);
    std::time_t from = now - 3600;
    std::time_t to = now;
    if (span == chart_span::day) {
        from = local_midnight(now, 0);
        to = local_midnight(now, 1);
    } else if (span == chart_span::six_hours) {
        from = now - LONGEST_SPAN_SECONDS;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    std::tm local;
    localtime_r(&now, &local);
    const bool in_sfu = calibration_of_day(station_, local_day_of_time(now)) != nullptr;
    return "{\"unit\":" + std::string(in_sfu ? "\"sfu\"" : "\"adu\"") + ",\"from\":" + std::to_string(std::int64_t{from} * 1000) + ",\"to\":" + std::to_string(std::int64_t{to} * 1000) +
           ",\"offset\":" + std::to_string(local.tm_gmtoff) + ",\"newest\":" + std::to_string(newest_) +
           ",\"interval_ms\":" + std::to_string(facts_.interval_ms) + ",\"points\":" +
           trace_.points_json(std::int64_t{from} * CENTIS_PER_SECOND, (std::int64_t{to} + 1) * CENTIS_PER_SECOND,
                              CHART_COLUMNS, in_sfu ? chart_in_sfu() : reading_trace::unit_of_reading{}) +
           "}";
}

// The trace keeps the byte the panel shows: a board of more than 8 bits is scaled back to its own
// units (within one step of the byte) for its calibration.
reading_trace::unit_of_reading event_hub::chart_in_sfu() const
{
    const int full_scale = newest_sample_.full_scale;
    return [this, full_scale](std::int64_t centis, int flux) -> std::optional<double> {
        const station_calibration *calibration =
            calibration_of_day(station_, local_day_of_time(static_cast<std::time_t>(centis / CENTIS_PER_SECOND)));
        if (!calibration)
            return std::nullopt;
        const double adu = full_scale > 0 ? flux * full_scale / 255.0 : flux;
        return flux_sfu(station_, *calibration, adu);
    };
}

void event_hub::add_earlier_readings(const std::vector<traced_reading> &readings)
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the trace gets these readings: they appear in the chart, but not in replay or
    // readings_json.
    trace_.add_earlier(readings);
}
