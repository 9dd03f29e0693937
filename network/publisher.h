// The station on the network: its log's lines, its state and its bursts published to the broker
// under vantor/<indicator>/.
//
// - readings: the log is the outbox. Whole lines from the cursor on, in batches at QoS 1, each
//   message with the file's name and the byte offset of its first line (user properties "file"
//   and "offset"). The cursor moves, and is written to the disk, only once the broker has
//   acknowledged; a station restarted goes on from it, and a broker away for a day gets the
//   backlog when it is back. The station reads what the archive tells it holds (archived,
//   retained): where the archive has bytes beyond a place it lacks behind the cursor, the broker
//   lost what it had acknowledged, and the cursor goes back there.
// - status: retained, {"state":"running"|"paused"|"stopped"|"offline", ...}, the last will saying
//   offline.
// - events: the burst finder's begins, peaks and ends.
// - station: retained, the station's description as its file (vantor-station(5)) without the
//   [network] section, at every connection.
//
// The tick only wakes the publisher; its thread does all the network's work, reconnecting with
// backoff, so a slow or absent broker never holds the station up.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "bursts/burst_finder.h"
#include "network/network_settings.h"
#include "sample/sample_feed.h"

class station_publisher {
public:
    // Starts the publisher for the log of this name (or strftime pattern); null when it cannot run,
    // with the line to say in refusal (a password file that others can read, say): the station then
    // goes on without it. pause_reason gives why the board pauses, from any thread (may be null).
    static std::unique_ptr<station_publisher> start(const network_settings &settings, const std::string &log_name,
                                                    std::string (*pause_reason)(), std::string &refusal);
    station_publisher(const station_publisher &) = delete;
    station_publisher &operator=(const station_publisher &) = delete;
    // Stops the publisher and waits for it, unless stop_within gave up on it: a thread left behind
    // keeps what it publishes with until it returns.
    ~station_publisher();

    // The feed's subscriber: a sample or a pause only wakes it.
    sample_subscriber subscriber();
    // The main thread's word on the log (logging on, failing), for the status.
    void tell_log(bool on, bool failing);
    // The live burst finder's listener: each phase queued for the events topic; never waits and
    // never allocates, from one thread at a time (the tick's). Dropped when the queue is full.
    burst_listener &bursts();
    // At the end, after the log is written out: the rest of the log and the status "stopped" get a
    // last chance within limit. True when the publisher's thread ended within it.
    bool stop_within(std::chrono::milliseconds limit);

private:
    struct parts;
    explicit station_publisher(std::unique_ptr<parts> started);
    std::unique_ptr<parts> parts_;
};
