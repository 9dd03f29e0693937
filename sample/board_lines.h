// What a board that sends lines makes of them: how it is read, and the lines that did not count,
// for the observer's page. Sources without a stream (the port, the simulator) have none.
#pragma once

#include <cstdint>
#include <string>

struct board_lines {
    bool streams = false;   // a board on a serial line or the network
    std::string kind;       // "text" or "raw"; "" until it is found from the first bytes
    // The lines ignored since the start, by cause, and the newest of them as the board sent it.
    std::uint64_t not_a_number = 0;
    std::uint64_t above_range = 0;
    std::uint64_t several_numbers = 0;
    std::uint64_t no_field = 0;
    std::string newest_ignored;
};
