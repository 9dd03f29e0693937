// The main loop: keys, status fields on every pass, the chart when a sample or a key came.
#pragma once

#include "app/station.h"

// One pass after the keys have been read: command, status fields, chart and markers if due.
// The caller holds the screen.
void run_pass(station &st, int last_key);

// The oldest waiting key (0 when none was waiting): every key acts, each in a pass of its own, so a
// pass still runs at most one command and the next pass comes at once while keys wait.
int read_next_key(int (*pressed)(), int (*read)());

// The keyboard's waiting keys are thrown away (those typed during the caution screen).
void drop_waiting_keys();

// Runs until a pass sets quit_requested. Uses the installed keyboard and the screen.
void run_main_loop(station &st);
