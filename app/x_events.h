// The library's background thread under X, woken by what it serves instead of by the clock.
//
// The library's own thread looks at the time every millisecond and every 10 ms asks the X server
// for a round trip and reads its events: a thousand wake-ups and a hundred round trips a second on
// a station that has nothing to do, and a key waits up to 10 ms for it. This one runs the same
// handlers when the X connection has something to read, when the station has drawn, and at a slow
// ceiling otherwise.
#pragma once

#include <chrono>

// The longest the thread sleeps with nothing to serve: a net under whatever reaches the X
// connection unseen (the station's passes and the connection itself wake it for all it knows of).
constexpr std::chrono::milliseconds X_EVENTS_CEILING{250};

// Before the library starts (install_allegro): its X system driver then starts this thread in
// place of its own. Again is harmless. Tests give a ceiling of their own.
void serve_x_events_when_they_come(std::chrono::milliseconds ceiling = X_EVENTS_CEILING);

// After drawing on the screen: the drawing goes to the X server at once, with whatever the server
// sent meanwhile. Safe from any thread, never waits; nothing happens before the thread exists.
void send_drawing_to_the_display();
