// What a board's reader thread makes of the board's bytes: text or raw found from the first bytes,
// the readings with their hold for the tick, a board paused for numbers above its range, and every
// message. It reads no clock of its own: the thread (or a test) hands it the moment of each event.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "acquisition/reading_account.h"
#include "acquisition/reading_hold.h"
#include "acquisition/stream_detection.h"
#include "acquisition/stream_options.h"
#include "acquisition/stream_parser.h"

struct stream_timing {
    std::chrono::milliseconds retry{1000};
    // A silence past the hold is said once it has lasted this long: a fast board's hiccup shows
    // as "---" and a gap in the log, not as two lines each time.
    std::chrono::milliseconds silence_report{2000};
    std::chrono::milliseconds ignored_report{60000};
};

// One line to the user, without its end; called on the source's own thread.
using stream_reporter = std::function<void(const std::string &line)>;

struct moment {
    std::chrono::steady_clock::time_point steady;
    std::chrono::system_clock::time_point wall; // for the messages only
    static moment now();
};

class stream_reader {
public:
    using steady = std::chrono::steady_clock;

    // name: the board as messages name it ("/dev/ttyUSB0"); setting: the VANTOR_SOURCE value
    // without its options ("serial:/dev/ttyUSB0@115200"), for the advice. opened: when the board
    // was first opened.
    stream_reader(std::string name, std::string setting, const stream_options &options, stream_timing timing,
                  stream_reporter report, const moment &opened);

    // The reader thread's side.
    void take_bytes(const unsigned char *bytes, std::size_t count, const moment &arrived);
    void look_at_clock(const moment &now);
    void lost(const std::string &why);
    void reopening_failed(const std::string &error);
    void reconnected(const moment &now);
    // Numbers above the range paused the board until the station is restarted: nothing more to read.
    bool stopped() const { return stopped_; }
    // Any thread: why the board gives no samples, once paused for its range; "" before.
    std::string pause_reason() const;
    // Any thread: how the lines are read, and those ignored since the start.
    board_lines lines() const;

    // The tick's side: never waits, never allocates.
    int take(steady::time_point now) { return account_.take(now); }
    board_value last_board_value() const { return account_.last_board_value(); }
    int board_range() const { return options_.full_scale > 255 ? options_.full_scale : 0; }

private:
    // One way of reading the bytes; before the decision both run, and the chosen one's readings count.
    struct interpretation {
        stream_parser parser;
        reading_hold hold;
        chunk_readings pending; // read before the decision
        moment pending_at{};
    };

    interpretation &chosen() { return kind_ == stream_kind::text ? text_ : raw_; }
    chunk_readings gather(interpretation &way, const unsigned char *bytes, std::size_t count, const moment &arrived);
    void take_undecided(const unsigned char *bytes, std::size_t count, const moment &arrived);
    void decide(const moment &now);
    void publish(const chunk_readings &chunk, const moment &newest_at);
    void note_reading(const moment &at);
    void watch_range();
    void count_bytes(std::size_t count, bool made_a_reading, const moment &arrived);
    bool watch_garble(const moment &now);
    void watch_silence(const moment &now);
    void report_rejected(const moment &now);
    void count_rejected(line_fault fault, const rejected_lines &taken);
    void note_kind();
    void give_text_hint();

    std::string rejected_line(line_fault fault, const rejected_lines &lines) const;
    std::string range_advice(unsigned long highest) const;

    const std::string name_;
    const std::string setting_;
    const stream_options options_;
    const stream_timing timing_;
    const stream_reporter report_;

    // Published for the tick.
    reading_account account_;

    stream_kind kind_;
    kind_detector detector_;
    interpretation text_;
    interpretation raw_;

    moment opened_;
    bool has_reading_ = false;
    moment last_reading_{};
    steady::time_point counts_until_ = steady::time_point::min();
    bool silence_said_ = false;
    // Bytes since the last reading, and since when: a board at the wrong speed sends on and on.
    std::uint64_t readings_noted_ = 0;
    std::size_t bytes_without_reading_ = 0;
    moment garbled_since_{};
    bool garble_said_ = false;
    steady::time_point garble_said_at_{};
    std::string failure_said_;
    bool stopped_ = false;
    mutable std::mutex reason_mutex_;
    std::string paused_for_; // under reason_mutex_
    board_lines lines_;      // under reason_mutex_
    std::string kind_seen_;  // under reason_mutex_: kind_ for other threads
    std::array<rejected_lines, LINE_FAULTS> unreported_{};
    std::array<bool, LINE_FAULTS> fault_said_{};
    std::array<steady::time_point, LINE_FAULTS> fault_said_at_{};
};

// "17:47:15" in local time.
std::string local_clock_time(std::chrono::system_clock::time_point when);
// "47 s", "1 min 47 s", "2 h 5 min".
std::string spoken_duration(std::chrono::seconds length);
