/*
 * Tries a connection to the X server, catches what Xlib prints when that fails, and turns it into
 * one message with a remedy. The constructor does all the work: it ends with either an open
 * connection or a refusal text. The destructor closes the connection, so the object's scope
 * decides how long it is held.
 */
#include "app/display_access.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr const char WITHOUT_SCREEN[] = "or VANTOR_SCREEN=none for a station without a screen";

// Xlib says why it refused only on standard error: take its words there for the moment of the try.
Display *try_display(std::string &xlib_said)
{
    int ends[2];
    // Without a pipe the connection is still tried; only Xlib's words are lost.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return XOpenDisplay(nullptr);
    const int saved = dup(STDERR_FILENO);
    dup2(ends[1], STDERR_FILENO);
    Display *display = XOpenDisplay(nullptr);
    // Standard error is put back and the last write end closed before the read, so a silent Xlib
    // gives an end of file there. Non-blocking ends also keep a full pipe from stalling Xlib.
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(ends[1]);
    char said[512];
    const ssize_t length = read(ends[0], said, sizeof said - 1);
    close(ends[0]);
    if (length > 0)
        xlib_said.assign(said, static_cast<std::size_t>(length));
    while (!xlib_said.empty() && (xlib_said.back() == '\n' || xlib_said.back() == ' '))
        xlib_said.pop_back();
    return display;
}

bool mentions(const std::string &text, const char *words)
{
    return text.find(words) != std::string::npos;
}

} // namespace

std::string display_refusal(const char *display, const std::string &xlib_said)
{
    // An unset DISPLAY and an empty one get the same message.
    const std::string name = display ? display : "";
    if (name.empty())
        return std::string("no display: DISPLAY is not set (start the station in an X session, ") + WITHOUT_SCREEN +
               ")";
    // The search is case-sensitive, hence both spellings. Anything else Xlib said falls through to
    // the general message, which does not quote it.
    if (mentions(xlib_said, "Authorization") || mentions(xlib_said, "authorization") ||
        mentions(xlib_said, "No protocol specified"))
        return "the X server at " + name + " refused the authorisation (" + xlib_said +
               "): run the station as the X session's user with XAUTHORITY set to that session's authority file "
               "(often ~/.Xauthority), " +
               WITHOUT_SCREEN;
    return "cannot open the display " + name + " (is its X server running? check DISPLAY), " + WITHOUT_SCREEN;
}

display_probe::display_probe()
{
    std::string xlib_said;
    Display *display = try_display(xlib_said);
    display_ = display;
    if (!display)
        refusal_ = display_refusal(std::getenv("DISPLAY"), xlib_said);
}

display_probe::~display_probe()
{
    if (display_)
        XCloseDisplay(static_cast<Display *>(display_));
}
