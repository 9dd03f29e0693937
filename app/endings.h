// The ways the station ends besides Escape: a signal to stop, and the display going away.
#pragma once

class flux_log;

// First in main: the stop and command signals wait, blocked, until the station's own handlers are
// in place; the library's handlers, set while it starts, would shut it down inside the handler.
// Threads started meanwhile keep them blocked, so the signals come to the main thread.
void hold_station_signals();
// Once every handler is in place: what waited is handled now.
void release_station_signals();

// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the station as Escape does: the handler only notes the
// signal (and calls on_signal, which must be async-signal-safe); the main loop does the ending.
// SIGPIPE is ignored, so that a message to a closed pipe never ends the station.
void catch_stop_signals(void (*on_signal)());
bool stop_signal_received();

// The close button of the station's window (the window manager asks the window to close): the
// station ends as a stop signal ends it. Without it the library ignored the button.
void end_when_the_window_is_closed();

// A broken connection to the X server ends the station at once, status 1, with one line on
// standard error, never in the middle of a line of this log, which must outlive the library.
void end_when_the_display_is_lost(flux_log &log);
