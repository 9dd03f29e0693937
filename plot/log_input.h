// Reading the station's logs: regular files by name, or standard input for "-". Nothing else is
// read (a FIFO would wait for ever, a device could go on without end), and a line is bounded, so
// that a file without line ends cannot grow the program.
#pragma once

#include <string>
#include <vector>

#include "plot/day_log.h"

// The selected days of the logs, in the order given; "" or the reason, naming the log, that a log
// cannot be read. A log whose first and last sample lines lie outside the selection is skipped
// without being read through: logs are appended in time order.
std::string read_logs(const std::vector<std::string> &names, day_log &days);

// Lines longer than this are not log lines; they are counted as skipped, never kept whole.
constexpr std::size_t LONGEST_LINE = 4096;
