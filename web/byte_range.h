// The Range header of a request for a log: one range of bytes, so that a client fetches only what
// was appended since it last looked.
#pragma once

#include <cstdint>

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
