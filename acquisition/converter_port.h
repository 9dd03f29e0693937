// The converter as the sampling tick sees it: claimed once at start, read once per tick.
#pragma once

#include <memory>
#include <string>

#include "acquisition/source_registry.h"

// Opens the source that the VANTOR_SOURCE setting names (the parallel port when null or empty) and
// turns its data lines to input. Returns the line to print when it could not (empty on success).
std::string acquire_port(const char *setting);
// One reading 0 to 255 from the claimed source; NO_READING when it has none or none is claimed.
int read_converter();
// The board's own value behind the last reading of read_converter (none when it has none). The tick's.
board_value converter_board_value();
// The claimed source's pause_reason; "" when none is claimed. Never waits for the tick.
std::string converter_pause_reason();
// The claimed source's lines, as its lines() says; none when none is claimed. Never waits for the tick.
board_lines converter_lines();
// The claimed source's board_range: above 255 for a board whose values are logged whole, else 0.
int converter_board_range();
// Gives back what acquire_port claimed. Called after sampling has stopped.
void release_port();

// For tests and tools: make this source the converter (null releases it).
void use_converter_source(std::unique_ptr<converter_source> source);
