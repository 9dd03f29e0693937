// The stream of the station's readings and events, as the web view serves it. The tick (its
// samples and pauses) and the main loop (its facts) hand them over without waiting; the hub's own
// thread turns them into events for every connected client, and the server's thread hands each
// client its bytes as its socket takes them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bursts/burst_event.h"
#include "sample/disk_space.h"
#include "sample/flux_sample.h"
#include "sample/latest_value.h"
#include "sample/one_way_ring.h"
#include "sample/wake_signal.h"
#include "web/web_view.h"

// About seven minutes at 100 ms: the hub falls that far behind only when it gets no processor at all.
constexpr std::size_t SAMPLES_IN_TRANSIT = 4096;
// As many readings as the station's history: what a client that comes back can get from the hub.
constexpr std::size_t READINGS_KEPT = HISTORY_SLOTS;
// Comments on an idle stream, so that a client and any proxy on the way know it is alive.
constexpr std::chrono::seconds KEEP_ALIVE_EVERY{15};
// A client whose socket has taken nothing while this much waited for it is dropped; the server's
// own limit (30 s of a full socket) usually comes first.
constexpr std::size_t MOST_WAITING_BYTES = 1 << 20;
// The live finder's news on its way in: a burst tells a begin, an end and each new maximum.
constexpr std::size_t BURSTS_IN_TRANSIT = 256;

struct MHD_Connection;
struct stream_client;

// Whether the two would show the same: the hub hears only what changed.
bool same_sample(const flux_sample &a, const flux_sample &b);
bool same_facts(const station_facts &a, const station_facts &b);

// A reading at its instant: hundredths of a second since 1970 (UTC), and the flux.
struct traced_reading {
    std::int64_t centis;
    int flux;
};

// The readings of today and of the last hours, a word each, for the page's chart, and what a
// chart of a span of them needs: each reading where they are few, each column's lowest and highest
// where they are more than the chart has columns. In the order taken, as the log holds them: runs
// in time order, a new one where the clock was set back, its readings drawn over the earlier ones
// of those times.
class reading_trace {
public:
    // A reading not after the one before begins a run of its own.
    void add(traced_reading reading);
    // Readings from before the first kept so far (the logs of earlier runs), in the order logged.
    void add_earlier(const std::vector<traced_reading> &readings);
    // Forgets what came before.
    void keep_from(std::int64_t centis);

    // [[milliseconds, lowest, highest], ...] for the readings in [from, to), run after run, at most
    // columns entries a run.
    // in_unit: a reading's flux (the byte) at its instant in the unit shown, none to leave it out;
    // null for the bytes themselves.
    using unit_of_reading = std::function<std::optional<double>(std::int64_t centis, int flux)>;
    std::string points_json(std::int64_t from, std::int64_t to, int columns, const unit_of_reading &in_unit = {}) const;

private:
    using run = std::deque<std::uint64_t>;

    static std::uint64_t pack(traced_reading reading);
    static traced_reading unpack(std::uint64_t word);
    // The runs that the readings before before make, in the order given.
    static std::deque<run> runs_of(const std::vector<traced_reading> &readings, std::int64_t before);

    std::deque<run> runs_;
};

enum class chart_span { day, six_hours, hour };

class event_hub {
public:
    // From the settings: the converter as the station names it (for the reason of a pause) and as
    // it was set, why it gives nothing when it knows (pause_reason, asked on the hub's thread) and
    // its lines (asked for the status); either function null when there is nobody to ask. wake: the
    // hub's thread, told that something came.
    event_hub(const web_view_settings &settings, wake_signal &wake);

    // The tick's side: never waits, never allocates. A pause undone before the hub's thread got to
    // it is not told, as a change of the facts between two passes is not.
    void sample_taken(const flux_sample &sample, std::uint64_t sequence, std::time_t stamp_seconds);
    void pause_changed(bool paused);
    // The live burst finder's news, on the tick's thread: never waits, never allocates. A full
    // ring (the hub starved for minutes) loses it.
    void burst_told(burst_phase phase, const burst_event &event);
    // The same: the finder learns the quiet level until then at the earliest (epoch centiseconds),
    // none once it knows it.
    void level_learning(std::optional<std::int64_t> until);
    // The main thread's side, after a pass: never waits.
    void facts_shown(const station_facts &facts);

    // The hub's thread: everything that came since, as events to every client, whose connections
    // are then woken (outside the hub's lock: the server's thread takes it too).
    void pump(std::chrono::steady_clock::time_point now);
    // The hub's thread, between pumps: until something comes, a stream's client goes away (it is
    // then ended), or longest has passed.
    void wait_for_news(std::chrono::milliseconds longest);
    // At the end, once the hub's thread has stopped: every client's stream ends, and so does
    // every one that opens after.
    void end_all_streams();

    // The server's thread. A client that gives the number of the last reading it has gets what it
    // missed from the hub's readings first.
    stream_client *open_stream(MHD_Connection *connection, std::optional<std::uint64_t> after);
    ssize_t stream_bytes(stream_client *client, char *buffer, std::size_t most);
    void close_stream(stream_client *client);
    std::size_t streams() const;

    std::string readings_json(std::optional<std::uint64_t> after) const;
    std::string status_json() const;
    std::string chart_json(chart_span span) const;
    // The logs' readings from before the web view started.
    void add_earlier_readings(const std::vector<traced_reading> &readings);
    // The free space of the log's disk, as the web view's worker last found it.
    void disk_seen(std::optional<disk_space> disk);
    // The instant of the first reading the hub took (epoch centiseconds), or of its start before
    // that: the logs hold the earlier runs' readings from before then, the live finder this run's.
    std::int64_t live_since() const;
    // The station's description: its site and calibrations.
    const station_description &station() const { return station_; }
    // The events the live finder told that began in [from, to) (epoch centiseconds), in the order
    // they began, each as vantor-events writes it with "running" added: true while it has not ended.
    std::vector<std::string> live_events(std::int64_t from, std::int64_t to) const;

private:
    struct taken_sample {
        flux_sample sample;
        std::uint64_t sequence;
        std::time_t stamp_seconds; // the instant behind the local stamp, even in a repeated hour
    };
    struct kept_reading {
        std::uint64_t sequence = 0;
        std::string json;
    };
    struct told_burst {
        burst_phase phase;
        burst_event event;
    };
    struct live_event {
        burst_event event;
        bool running;
    };

    void take_sample(const taken_sample &taken);
    void take_burst(const told_burst &told);
    void take_facts(const station_facts &facts, std::time_t now);
    void take_pause(bool paused, std::time_t now);
    void follow_pause_reason(std::time_t now);
    void broadcast(const std::string &text);
    const std::string *held(std::uint64_t sequence) const;
    template <class Take>
    void each_held(std::uint64_t first, Take take) const;
    std::string replay(std::optional<std::uint64_t> after) const;
    std::string status_locked() const;
    std::string pause_reason() const;
    std::string pause_json(std::time_t now) const;
    void resume(std::vector<MHD_Connection *> &waiting);

    std::string health_json(std::time_t now) const;
    std::string sky_json(std::time_t now) const;
    std::string level_learnt_json() const;
    std::string units_json(std::time_t now) const;
    reading_trace::unit_of_reading chart_in_sfu() const;

    const std::string source_;
    const std::string source_setting_;
    wake_signal &wake_;
    std::string (*const converter_reason_)();
    board_lines (*const source_lines_)();
    const station_description station_;
    const std::string station_file_;
    const std::time_t started_;

    one_way_ring<taken_sample, SAMPLES_IN_TRANSIT> arriving_;
    one_way_ring<told_burst, BURSTS_IN_TRANSIT> bursts_arriving_;
    latest_value<station_facts> facts_arriving_;
    std::atomic<bool> pause_arriving_{false};
    std::atomic<std::int64_t> level_learnt_at_{0}; // 0: known

    mutable std::mutex mutex_;
    std::vector<stream_client *> clients_;
    std::vector<kept_reading> kept_ = std::vector<kept_reading>(READINGS_KEPT); // a ring, by sequence
    std::uint64_t newest_ = 0;
    flux_sample newest_sample_{};
    std::int64_t first_centis_ = 0;  // of the first reading taken
    std::int64_t newest_centis_ = 0; // and of the newest
    std::optional<disk_space> disk_;
    // Today's transit, worked out once a day: the search takes a while, and status is asked often.
    mutable std::time_t transit_day_ = 0; // the local midnight it is of
    mutable std::optional<double> transit_;
    bool facts_known_ = false;
    station_facts facts_{};
    bool paused_ = false;
    std::string reason_; // the one told for the pause
    reading_trace trace_;
    // In the order they began, all of this run's (a few dozen a day): the logs answer only for the
    // readings from before the run.
    std::vector<live_event> live_events_;
    std::chrono::steady_clock::time_point next_keep_alive_{};
    std::time_t next_trim_ = 0;
    bool ended_ = false;
};
