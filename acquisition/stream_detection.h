// Text lines or raw bytes, told from what a board sends first: three complete lines of printable
// ASCII (tabs allowed) ending in LF or CR LF are text; a byte that cannot be in such a line is raw
// at once; a stream still undecided 2 s after its first byte is raw, unless it has ended a line
// already: a board of a line a second has only two at 2 s, so it gets until its third (15 s at most).
#pragma once

#include <chrono>
#include <cstddef>

#include "acquisition/stream_options.h"

class kind_detector {
public:
    using steady = std::chrono::steady_clock;

    // Judges the bytes of one arrival.
    void feed(const unsigned char *bytes, std::size_t count, steady::time_point arrived);
    // Undecided for too long: raw.
    void look_at_clock(steady::time_point now);
    // undecided until the bytes tell, or the clock does.
    stream_kind kind() const { return kind_; }
    // A lost board: what came so far is forgotten, and the next byte starts the judgement again.
    void restart();

private:
    void judge(unsigned char byte);
    void end_line();

    stream_kind kind_ = stream_kind::undecided;
    bool started_ = false;
    steady::time_point first_byte_at_{};
    std::size_t complete_lines_ = 0;
    bool line_has_text_ = false;
    bool after_cr_ = false;
};
