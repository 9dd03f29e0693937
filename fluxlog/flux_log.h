// The flux log: one text line per sample while logging is on, appended to one file.
#pragma once

#include <cstddef>
#include <cstdio>

#include "acquisition/history.h"

// Null while logging is off. Changed by the main thread and tested by the tick, both under
// history_mutex; the main thread alone changes it, so it may read it without the lock.
extern FILE *f_log;

// "2005-07-14 09:05:03:27 131\n": 26 characters and the line end for four-digit years.
constexpr std::size_t LOG_LINE_SIZE = 64;
constexpr const char SEPARATOR_LINE[] = "-----------\n";

// Formats the sample line into buffer (LOG_LINE_SIZE bytes); returns its length.
int format_log_line(const flux_sample &sample, char (&buffer)[LOG_LINE_SIZE]);

// 1 when the file was opened (f_log set), 0 when not (f_log stays null).
int open_log(const char *name);
// Always 1; f_log is null afterwards.
int close_log();
// The F1 command.
void toggle_log(const char *name);
// The separator of a marker reset; nothing when logging is off.
void write_separator();
// Called by the tick, which already holds history_mutex and has tested f_log.
void write_sample_line(const flux_sample &sample);
