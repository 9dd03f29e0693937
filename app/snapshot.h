// VANTOR_SNAPSHOT: the whole screen as a PNG every so many seconds, for a web page.
#pragma once

#include <chrono>

#include "app/station.h"

// At the end of a pass, so that the picture shows a complete screen. The first is due at once.
// Only the copy is made here, with the screen held; the picture writer saves it afterwards and
// says on standard error when the snapshot cannot be written, and when it can again.
void take_snapshot_if_due(station &st, std::chrono::steady_clock::time_point now);
