// Whether the X server can be reached before the library tries, and why not in words that say
// what to do: a missing DISPLAY, a refused authorisation (XAUTHORITY), or no server there.
#pragma once

#include <string>

// Empty when a connection can be opened; otherwise the reason, with the way out.
std::string why_the_display_cannot_be_opened();

// The reason for what Xlib said when it refused (its own words, e.g. "No protocol specified").
std::string display_refusal(const char *display, const std::string &xlib_said);
