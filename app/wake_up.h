// What wakes the sleeping main loop: a stored sample, a key, a stop signal, or a ceiling of time.
#pragma once

#include <chrono>

// Once, after the library has started (its version decides how to wait) and before anything can signal.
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

// Whether the running library, as its id text says ("Allegro 4.4.3, Unix"), is this release. The
// wait reaches into the library's private X state only when it is the release that state was
// written against.
bool library_id_is_release(const char *library_id, int version, int sub_version, int wip_version);
