// Opening a log file safely: never waiting, never through another user's symbolic link, and never
// into a file that another running station writes.
#pragma once

#include <string>

// A descriptor open for appending and locked for this station, or -1 with the reason in words.
// A lock that this station itself still holds through its previous open of the same file (F1 off
// and on before the writer closed it) is no refusal: the writer takes the lock once it has let
// go of that file (lock_log_file).
int open_log_file(const char *name, std::string &reason);

// Takes the station's lock on a descriptor the writer starts writing. False with the reason when
// another station holds it.
bool lock_log_file(int fd, std::string &reason);
