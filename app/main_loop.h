// The main loop: keys, status fields on every pass, the chart when a sample or a key came.
#pragma once

#include "app/station.h"

// One pass after the keys have been read: command, status fields, chart and markers if due.
// The caller holds the screen.
void run_pass(station &st, int last_key);

// Reads every waiting key and returns the last one (0 when none was waiting).
int read_last_key(int (*pressed)(), int (*read)());

// Runs until a pass sets quit_requested. Uses the installed keyboard and the screen.
void run_main_loop(station &st);
