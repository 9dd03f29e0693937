// A station without a keyboard takes two of its commands by signal: SIGUSR1 does what F3 does,
// SIGUSR2 what F2 does. They reach the main loop as the keys would.
#pragma once

// Once, before the loop runs; on_signal (async-signal-safe) wakes the loop.
void catch_command_signals(void (*on_signal)());

// The main loop's key source in place of the keyboard.
int signalled_key_waiting();
int read_signalled_key();
