// The station's logs as the web view offers them: their list as the pages show it, and the part
// of one that a request asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "logs/log_files.h"

// [{"name":...,"size":...,"modified":...}, ...], in the order listed.
std::string log_list_json(const std::vector<listed_log> &logs);
// /logs/: a link to each log, with its size and when it was last written.
std::string log_list_html(const std::vector<listed_log> &logs);

// The Range header of a request for a log: one range of bytes, so that a client fetches only what
// was appended since it last looked.
struct byte_range {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

enum class range_answer {
    whole,         // no Range, or one the server may ignore (not bytes, several ranges, malformed)
    part,          // 206 with the range
    unsatisfiable, // 416: the range starts beyond the end (a log replaced by a shorter one, say)
};

// header may be null. The range is set for part, clipped to the file's size.
range_answer read_range(const char *header, std::uint64_t size, byte_range &range);
