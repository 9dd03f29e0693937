// What wakes the sleeping main loop: a stored sample, a key, a stop signal, or a ceiling of time.
#pragma once

#include <chrono>
#include <cstdint>

#include "sample/sample_feed.h"

// Once, first in main, before any thread or signal handler that could signal it exists; again
// is harmless.
void open_wake_up();

// Safe from any thread and from a signal handler; never allocates or waits. Wake-ups signalled
// while the loop was busy are kept until its next wait.
void signal_wake_up();

// The feed's subscriber: every sample wakes the loop. A pause does not: the screen shows it at the
// next pass.
sample_subscriber wake_up_subscriber();

// The library's keyboard callback: counts the key (which the library puts into its buffer only
// after this returns) and wakes the loop.
int announce_key(int value);
// How many keys were announced so far: more than were read means one is on its way, even if
// keypressed() does not show it yet.
std::uint64_t keys_announced();

// Blocks until a wake-up is signalled or the ceiling has passed.
void wait_for_work(std::chrono::milliseconds ceiling);
