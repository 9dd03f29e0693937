// The flux log: one text line per sample while logging is on, appended to one file.
#pragma once

#include <climits>
#include <cstddef>

#include "acquisition/flux_sample.h"

// The file the lines go to: its descriptor (append mode) and its name.
struct log_file {
    int fd = -1;
    char name[PATH_MAX] = "";
};

// Null while logging is off. Changed by the main thread and tested by the tick, both under the
// log's own lock (apart from the history's, so that a slow disk never holds up the screen); the
// main thread alone changes it, so it may read it without the lock.
extern log_file *f_log;

// Whether writes to the open log fail (a full disk, say); the screen shows it.
bool log_failing();

// For an ending that cannot wait for the tick: takes the log's lock for good once no line is
// being written, or gives up after about a second (a stuck disk). True when it was taken.
bool hold_log_for_ending();

// "2005-07-14 09:05:03:27 131\n": 26 characters and the line end for four-digit years.
constexpr std::size_t LOG_LINE_SIZE = 64;
constexpr const char SEPARATOR_LINE[] = "-----------\n";

// Formats the sample line into buffer (LOG_LINE_SIZE bytes); returns its length.
int format_log_line(const flux_sample &sample, char (&buffer)[LOG_LINE_SIZE]);

// 1 when the file was opened (f_log set), 0 when not (f_log stays null). Never waits: a FIFO
// without a reader is a log that cannot be opened. A name with strftime conversions
// ("flux-%Y-%m-%d.log") names a file per period: each line goes to the file of its own sample's
// local date and time, the separator to the file of the moment it is written; "%%" is a "%".
int open_log(const char *name);

// Always 1; f_log is null afterwards.
int close_log();
// The F1 command.
void toggle_log(const char *name);
// The separator of a marker reset; nothing when logging is off.
void write_separator();
// The tick's line for its sample, when logging is on. Takes the log's lock.
void write_sample_line(const flux_sample &sample);

// Appends the line whole or not at all: a write that fails part-way is cut back, so that a reader
// never sees a fragment. False with the reason in error when it could not.
bool append_whole_line(int fd, const char *line, std::size_t length, int &error);
