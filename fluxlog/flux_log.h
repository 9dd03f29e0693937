// The flux log: one text line per sample while logging is on, appended to one file (or a file a
// period). The sample feed's subscriber only queues each sample; a thread of the log's own writes
// the lines in order.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The line format (format_log_line, SEPARATOR_LINE) is shared with the tools that read logs.
#include "sample/log_line.h"
#include "sample/sample_feed.h"

// Whether a log is open: the main thread alone opens and closes it, and asks.
bool logging_on();

// Whether lines fail to reach the file (a full disk, a file that cannot be opened, a queue that
// overflowed behind a stuck disk); the screen shows it.
bool log_failing();

// Holds the log's writer between two lines for as long as the lock lives: for an ending that
// cannot wait for the queue (it keeps the lock for good), and for tests of a stalled writer. Gives
// up after limit (a stuck disk); the lock then owns nothing.
std::unique_lock<std::timed_mutex> hold_log_writer(std::chrono::milliseconds limit);

// At least 15 minutes at 100 ms: a disk that stalls for less loses nothing.
constexpr std::size_t LOG_QUEUE_ENTRIES = 16384;

// 1 when the file was opened (logging on), 0 when not (logging stays off, and log_open_failure()
// says why). Never waits: a FIFO without a reader is a log that cannot be opened. A symbolic link
// of another user at the name is not followed, and a file that another running station logs to
// is refused. A name with strftime conversions ("flux-%Y-%m-%d.log") names a file per period: each
// line goes to the file of its own sample's local date and time, the separator to the file of the
// moment it is queued; "%%" is a "%".
int open_log(const char *name);
// "cannot open flux.log (No such file or directory)" after a failed open_log.
const std::string &log_open_failure();

// Why the log is failing ("cannot write flux.log (No space left on device)"), or why it is off
// after the last open failed; "" when neither. The main thread's, as open_log.
std::string log_trouble();
// Readings that did not reach the log since the station started.
std::uint64_t lost_log_readings();

// Always 1; logging is off afterwards. The lines queued before are still written, then the file
// is closed.
int close_log();
// The F1 command: a log that cannot be opened is said on standard error, and logging stays off.
void toggle_log(const char *name);
// The separator of a marker reset; nothing when logging is off.
void write_separator();
// The feed's subscriber: each sample, while logging is on, is queued for the writer; never waits
// for the disk and never allocates. Its stamp's second names the file of a patterned log.
sample_subscriber log_subscriber();

// Waits until every line queued so far has been handed to the operating system, at most limit.
// False when the writer did not get there (a stuck disk).
bool flush_log(std::chrono::milliseconds limit);
// The station's end: closes the log and writes out the queue within limit; what is left is said
// to be lost. The writer's thread ends with it, or is left behind on a stuck disk; a later open
// has a writer again.
void finish_log(std::chrono::milliseconds limit);

// Called on the writer's thread after each sample line's write has returned (for the benchmark).
void set_line_written_listener(void (*listener)(std::uint64_t sequence));

// Appends the line whole or not at all: a write that fails part-way is cut back, so that a reader
// never sees a fragment. False with the reason in error when it could not.
bool append_whole_line(int fd, const char *line, std::size_t length, int &error);
