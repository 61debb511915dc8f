// The edge's own connection to the X display, open before the library opens
// its and to the end: it keeps a resetting server from hanging up on the
// game, and the desktop's screen mode is given back on it.
#include "shell/x11_own_connection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

Display *own_connection = nullptr;
static char refusal[256];

// Xlib tells no reason for a failed open; errno tells a refused connect,
// after which there is no server to wait for.
static const char *why_not_opened(const char *name, int cause)
{
    if (cause == ECONNREFUSED)
        snprintf(refusal, sizeof refusal, "no X server answers at DISPLAY=%s (%s)", name, strerror(cause));
    else
        snprintf(refusal, sizeof refusal, "the connection to DISPLAY=%s ended before it was set up", name);
    return refusal;
}

// A connection of the game's own, open before the library opens its and to
// the end: a server that resets when its last client leaves (one without
// -noreset) hangs up on a connection made during its reset, and cannot reset
// while this one is open; and the desktop's mode is given back on it.
// Returns null when the display is open, or why it is not, naming the
// display tried.
const char *hold_display()
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name)
        return "DISPLAY is not set";
    // A reset takes the server a few milliseconds; a second covers it on a
    // busy machine, and a player whose display truly refuses waits no longer.
    const int ATTEMPTS = 6, PAUSE_US = 200000;
    for (int attempt = 1;; attempt++) {
        errno = 0;
        own_connection = XOpenDisplay(nullptr);
        if (own_connection)
            return nullptr;
        int cause = errno;
        if (cause == ECONNREFUSED || attempt == ATTEMPTS)
            return why_not_opened(name, cause);
        usleep(PAUSE_US);
    }
}
