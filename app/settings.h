// The station's settings from the environment, besides VANTOR_SOURCE: checked at start-up, so
// that a mistyped value is refused in one line instead of being ignored.
#pragma once

#include <string>

struct snapshot_setting {
    int seconds = 0; // 0: no snapshots
    std::string path = "vantor.png";
};

constexpr int LONGEST_SNAPSHOT_SECONDS = 86400;

// VANTOR_LOG: unset, "off" or "on" (open the log at start-up, as if F1 had been pressed).
// Returns the refusal line, or "" when the value is understood.
std::string read_log_setting(const char *value, bool &log_at_start);

// VANTOR_SNAPSHOT: unset, or SECONDS[:PATH]. Returns the refusal line, or "".
std::string read_snapshot_setting(const char *value, snapshot_setting &setting);
