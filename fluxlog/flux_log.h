// The flux log: one text line per sample while logging is on, appended to one file (or a file a
// period). The sample feed's subscriber only queues each sample; a thread of the log's own writes
// the lines in order. The station's main owns one and subscribes it to the feed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The line format (format_log_line, SEPARATOR_LINE) is shared with the tools that read logs.
#include "sample/log_line.h"
#include "sample/sample_feed.h"

// At least 15 minutes at 100 ms: a disk that stalls for less loses nothing.
constexpr std::size_t LOG_QUEUE_ENTRIES = 16384;

class flux_log {
public:
    flux_log();
    flux_log(const flux_log &) = delete;
    flux_log &operator=(const flux_log &) = delete;
    // Closes the log and waits for its writer, unless finish gave up on it: a writer left behind on
    // a stuck disk keeps what it writes with until it returns.
    ~flux_log();

    // Whether a log is open: the owner's thread alone opens and closes it, and asks.
    bool logging_on() const;

    // Whether lines fail to reach the file (a full disk, a file that cannot be opened, a queue that
    // overflowed behind a stuck disk); the screen shows it.
    bool failing() const;

    // Holds the writer between two lines for as long as the lock lives: for an ending that cannot
    // wait for the queue (it keeps the lock for good), and for tests of a stalled writer. Gives up
    // after limit (a stuck disk); the lock then owns nothing. Any thread.
    std::unique_lock<std::timed_mutex> hold_writer(std::chrono::milliseconds limit);

    // 1 when the file was opened (logging on), 0 when not (logging stays off, and open_failure()
    // says why). Never waits: a FIFO without a reader is a log that cannot be opened. A symbolic
    // link of another user at the name is not followed, and a file that another running station
    // logs to is refused. A name with strftime conversions ("flux-%Y-%m-%d.log") names a file per
    // period: each line goes to the file of its own sample's local date and time, the separator to
    // the file of the moment it is queued; "%%" is a "%".
    int open(const char *name);
    // "cannot open flux.log (No such file or directory)" after a failed open.
    const std::string &open_failure() const;

    // Why the log is failing ("cannot write flux.log (No space left on device)"), or why it is off
    // after the last open failed; "" when neither. The owner's, as open.
    std::string trouble() const;
    // Readings that did not reach the log since it was made.
    std::uint64_t lost_readings() const;

    // Always 1; logging is off afterwards. The lines queued before are still written, then the
    // file is closed.
    int close();
    // The F1 command: a log that cannot be opened is said on standard error, and logging stays off.
    void toggle(const char *name);
    // The separator of a marker reset; nothing when logging is off.
    void write_separator();
    // The feed's subscriber: each sample, while logging is on, is queued for the writer; never
    // waits for the disk and never allocates. Its stamp's second names the file of a patterned log.
    sample_subscriber subscriber();

    // Waits until every line queued so far has been handed to the operating system, at most limit.
    // False when the writer did not get there (a stuck disk). Any thread.
    bool flush(std::chrono::milliseconds limit);
    // The station's end: closes the log and writes out the queue within limit; what is left is
    // said to be lost. The writer's thread ends with it, or is left behind on a stuck disk; a later
    // open has a writer again.
    void finish(std::chrono::milliseconds limit);

    // Called on the writer's thread after each sample line's write has returned (for the benchmark).
    void set_line_written_listener(void (*listener)(std::uint64_t sequence));

private:
    struct parts;
    // Shared with the writer's thread, which may outlive the log on a stuck disk.
    std::shared_ptr<parts> parts_;
};

// Appends the line whole or not at all: a write that fails part-way is cut back, so that a reader
// never sees a fragment. False with the reason in error when it could not.
bool append_whole_line(int fd, const char *line, std::size_t length, int &error);
