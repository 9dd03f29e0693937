// Reading the station's logs, each opened once and read through its descriptor: regular files, or
// standard input for "-". Nothing else is read (a FIFO would wait for ever, a device could go on
// without end), and a line is bounded, so that a file without line ends cannot grow the program.
#pragma once

#include <string>
#include <vector>

#include "logs/day_log.h"
#include "sample/descriptor.h"

// Gathers the selected days from open logs, handed over in the order they were written. Logs are
// appended in time order: a log whose first and last sample lines lie outside the selection is
// closed as soon as that is known, without being read through, so that no more logs are held
// open than can hold the days.
// How a regular file is read: mapped is the faster, for a tool of its own; a program that must
// never die of a log cut short under it (a log rotated by copying and truncating it ends a
// mapping's reader with SIGBUS) copies it, and leaves a last line without its line end unread,
// since the station may be writing it.
enum class file_reading { copied, mapped };

class log_reader {
public:
    explicit log_reader(day_log &days, file_reading reading = file_reading::copied);
    log_reader(const log_reader &) = delete;
    log_reader &operator=(const log_reader &) = delete;
    ~log_reader();

    // A log open for reading (a regular file, or a stream), which the reader closes, standard
    // input excepted; name is what a message calls it.
    void take(descriptor file, std::string name);
    // Reads the logs taken into the days; "" or the reason, naming the log, that one cannot be read.
    std::string read();

private:
    struct held_log;

    static void let_go(held_log &log);
    void let_go_of_all();
    void pass_over_what_cannot_hold();

    day_log &days_;
    const file_reading reading_;
    std::vector<held_log> held_;
};

// The logs named on a command line, in the order given, mapped; "" or the reason, naming the log,
// that a log cannot be read.
std::string read_logs(const std::vector<std::string> &names, day_log &days);

// Lines longer than this are not log lines; they are counted as skipped, never kept whole.
constexpr std::size_t LONGEST_LINE = 4096;
