// The station's name for itself where none is given: the host's name up to its first dot ("shed"
// of shed.example.org), as hostname(1) shows it on most systems. The same for its topics on the
// broker and for its alerts, so that one station has one name.
#pragma once

#include <string>

// "" when the system gives none.
std::string host_name();
