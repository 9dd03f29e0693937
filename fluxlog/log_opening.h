// Opening a log file safely: never waiting, never through another user's symbolic link, and never
// into a file that another running station writes.
#pragma once

#include <string>

// A descriptor open for appending and locked for this station, or -1 with the reason in words.
int open_log_file(const char *name, std::string &reason);

// Takes the station's lock on the open file again: closing any other descriptor of the same file
// gives up the process's lock on it. False with the reason when another station holds it now.
bool lock_log_file(int fd, std::string &reason);
