// Reading the station's logs, each opened once and read through its descriptor: regular files, or
// standard input for "-". Nothing else is read (a FIFO would wait for ever, a device could go on
// without end), a line is bounded, so that a file without line ends cannot grow the program, and
// a file is read a bounded piece at a time, so that a sparse or a huge one costs what is read of
// it, never what it claims to hold.
#pragma once

#include <string>
#include <vector>

#include "logs/day_log.h"
#include "sample/descriptor.h"

// Whether a regular file's last line counts without its line end: a finished log's does; the
// station may still be writing that of a live one, which is left for the next look rather than
// read as a shorter number.
enum class file_reading { live, finished };

// Gathers the selected days from open logs, handed over in the order they were written. Logs are
// appended in time order: a log whose first and last sample lines lie outside the selection is
// closed as soon as that is known, without being read through, so that no more logs are held
// open than can hold the days. When the days keep only their places (day_log's most_kept), the
// logs stay open once read, and each day is read again from them when it is wanted.
class log_reader {
public:
    explicit log_reader(day_log &days, file_reading reading = file_reading::live);
    log_reader(const log_reader &) = delete;
    log_reader &operator=(const log_reader &) = delete;
    ~log_reader();

    // A log open for reading (a regular file, or a stream), which the reader closes, standard
    // input excepted; name is what a message calls it. A stream whose days may keep only places
    // is copied into a scratch file first, to be read again: "" or why it could not be.
    std::string take(descriptor file, std::string name);
    // Reads the logs taken into the days; "" or the reason, naming the log, that one cannot be read.
    std::string read();
    // A day's readings and marks, as day_log::days gives them: taken from the days, or read
    // again from the places they kept; "" or the reason, naming the log, that they cannot be read
    // as they were. A day is read once.
    std::string read_day(int day, logged_day &into);

private:
    struct held_log;

    static void let_go(held_log &log);
    void let_go_of_all();
    void pass_over_what_cannot_hold();
    std::string read_span(const log_span &span, int day, logged_day &into, std::vector<std::size_t> &piece_starts);

    day_log &days_;
    const file_reading reading_;
    std::vector<held_log> held_;
};

// Opens the logs named on a command line, in the order given, and hands them to the reader; "" or
// the reason, naming the log, that a log cannot be read.
std::string open_logs(const std::vector<std::string> &names, log_reader &reader);

// The logs named on a command line, finished logs, read into the days as open_logs opens them.
std::string read_logs(const std::vector<std::string> &names, day_log &days);

// Lines longer than this are not log lines; they are counted as skipped, never kept whole.
constexpr std::size_t LONGEST_LINE = 4096;
