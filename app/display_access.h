// Whether the X server can be reached before the library tries, and why not in words that say
// what to do: a missing DISPLAY, a refused authorisation (XAUTHORITY), or no server there.
#pragma once

#include <string>

// A connection of the station's own, opened first. It stays open until the object ends (after the
// library has its own): an X server left without clients resets itself, and the library's
// connection could come in the middle of that.
class display_probe {
public:
    display_probe();
    ~display_probe();
    display_probe(const display_probe &) = delete;
    display_probe &operator=(const display_probe &) = delete;

    // Empty when the connection was opened; otherwise the reason, with the way out.
    const std::string &refusal() const { return refusal_; }

private:
    void *display_ = nullptr;
    std::string refusal_;
};

// The reason for what Xlib said when it refused (its own words, e.g. "No protocol specified").
std::string display_refusal(const char *display, const std::string &xlib_said);
