// The station's log files as they are found: the names its log name or pattern gives, in its
// directory, and nothing else. A reader names a file only through these checks: the web view's
// requests, the publisher's outbox and the readings of the days.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "sample/descriptor.h"

// Where the logs are: the directory of the log's name ("." without one) and its last part, with
// strftime conversions for a file a period.
struct log_place {
    std::string directory;
    std::string pattern;
};
log_place log_place_of(const std::string &log_name);

// Whether the station could have written a file of this name: the pattern's text as it stands,
// each conversion as the characters it gives (%Y four digits, %d two, %a letters...). Never a
// name with a "/", ".", "..", or one longer than a file name can be.
bool log_name_matches(std::string_view name, std::string_view pattern);

struct listed_log {
    std::string name;
    std::uint64_t size = 0;
    std::time_t modified = 0;
};
// The logs in the directory, the newest first: regular files, or links to one in the directory.
std::vector<listed_log> list_logs(const log_place &place);

// Opens a log for reading, after the name's checks: a regular file in the directory, or a link
// that stays in it; never a link out of it, a FIFO, a device or another directory. Closed otherwise.
descriptor open_log_for_reading(const log_place &place, std::string_view name, struct stat &status);

class day_log;

// Hands the logs that can hold days from first_day on to the days, oldest first, each opened
// once; "" or why one could not be read. day: calendar.h's number.
std::string read_station_logs(const log_place &logs, day_log &days, int first_day);
