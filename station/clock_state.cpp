/*
 * Asks the kernel through adjtimex whether it holds the clock synchronised, and words a warning
 * from the answer.
 */
#include "station/clock_state.h"

#include <sys/timex.h>

#include <cstdio>

std::optional<clock_state> read_clock_state()
{
    timex asked{}; // modes 0: only read
    const int answer = adjtimex(&asked);
    if (answer == -1)
        return std::nullopt;
    // Both the returned state and the status flag must speak for the clock; esterror is in
    // microseconds, so 2500 becomes 0.0025 s.
    return clock_state{answer != TIME_ERROR && (asked.status & STA_UNSYNC) == 0,
                       static_cast<double>(asked.esterror) / 1e6};
}

std::string clock_warning(const std::optional<clock_state> &state)
{
    if (!state || state->synchronised)
        return "";
    char text[256];
    std::snprintf(text, sizeof text,
                  "the system clock is not synchronised (estimated error %.3f s): the readings' time stamps may be "
                  "off; start an NTP client (systemd-timesyncd, chrony)",
                  state->error_s);
    return text;
}
