// What wakes the sleeping main loop: a stored sample, a key, a stop signal, or a ceiling of time.
#pragma once

#include <chrono>

// Once, before anything can signal.
void open_wake_up();

// Safe from any thread and from a signal handler; never allocates or waits. Wake-ups signalled
// while the loop was busy are kept until its next wait.
void signal_wake_up();

// The library's keyboard callback: notes the key (which the library puts into its buffer only
// after this returns) and wakes the loop.
int announce_key(int value);
// True once after announce_key: a key is on its way even if keypressed() does not show it yet.
bool key_announced();

// Blocks until a wake-up is signalled or the ceiling has passed.
void wait_for_work(std::chrono::milliseconds ceiling);
