// The station's log as its outbox: whole lines read from a place in its files (one file, or a file
// a period when the log's name has strftime conversions), and the cursor that says how far the
// broker has taken them, kept in a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "logs/log_files.h"

// A place in the logs. The files of a patterned log follow one another in the order of their
// first readings' stamps (then their names), which the names themselves need not give.
struct log_position {
    std::string file; // "": before the first file
    std::uint64_t offset = 0;
    std::string first_stamp; // "2026-12-25 10:15:03:27", the file's place in that order
};

// The cursor's file: false when there is none or it cannot be read (the logs start from the top).
bool load_cursor(const std::string &path, log_position &cursor);
// Written whole and flushed to the disk: 0 or the errno.
int save_cursor(const std::string &path, const log_position &cursor);

struct log_batch {
    log_position start;
    std::uint64_t end = 0; // in start.file
    std::string bytes;
};

class log_outbox {
public:
    explicit log_outbox(const std::string &log_name);

    // The whole lines that follow from, at most limit bytes (a line longer than that comes in
    // pieces). When from's file is done and a later one exists, from moves to its start; a file
    // shorter than from's offset (replaced) is read again from its start, and notice() says so.
    // False when there is nothing yet.
    bool next_batch(log_position &from, std::size_t limit, log_batch &batch);
    // What to tell the observer about the last call, once; "" mostly.
    std::string notice();

    // A file of the log as a place in the order of its files: its first stamp ("" when it is not
    // one of the log's files or holds no reading yet) and its size now.
    std::string stamp_of(const std::string &name);
    std::uint64_t size_of(const std::string &name);
    // The start of the file after position's, in that order; false when there is none.
    bool next_file(log_position &position) { return move_on(position); }

private:
    bool read_from(const log_position &from, std::size_t limit, log_batch &batch);
    bool move_on(log_position &from);

    log_place place_;
    bool patterned_;
    std::map<std::string, std::string> stamps_; // the files' first stamps, once known
    std::string notice_;
};
