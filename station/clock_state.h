// Whether the clock that stamps every reading is kept to time: the kernel's word on it, as an NTP
// client (systemd-timesyncd, chrony, ntpd) leaves it.
#pragma once

#include <optional>
#include <string>

struct clock_state {
    bool synchronised = false;
    double error_s = 0; // the kernel's estimate of the clock's error, in seconds
};

// None when the kernel cannot be asked.
std::optional<clock_state> read_clock_state();

// The line to say once when the clock is not synchronised ("" when it is, or cannot be known),
// without the program's prefix.
std::string clock_warning(const std::optional<clock_state> &state);
