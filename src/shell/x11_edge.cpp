// The game's edge on Linux (shell/edge.h): the X display, its screen mode,
// the signals and, under XWayland, the window, each concern in a file of its
// own, called here in the order the game asks:
//   x11_quit_signals.cpp     SIGTERM, SIGINT and SIGHUP, held through start-up,
//                            then quit requests
//   x11_own_connection.cpp   a display connection of the edge's own, open to
//                            the end
//   x11_screen_mode.cpp      the desktop's screen mode, given back however the
//                            game ends
//   x11_fault_signals.cpp    a crash or an abort gives the mode back first
//   x11_display_faults.cpp   Xlib's fault handlers: a refused request, a lost
//                            connection
//   x11_shared_memory.cpp    the screen's shared memory, private and marked for
//                            removal
//   x11_keyboard.cpp         a held key repeated as presses alone
//   x11_xwayland_window.cpp  under XWayland, a managed window the desktop makes
//                            full screen
// The steps that only a browser's page has work at are no_page_steps.cpp's.
#include "shell/edge.h"

#include "shell/x11_display_faults.h"
#include "shell/x11_fault_signals.h"
#include "shell/x11_keyboard.h"
#include "shell/x11_own_connection.h"
#include "shell/x11_quit_signals.h"
#include "shell/x11_screen_mode.h"
#include "shell/x11_shared_memory.h"
#include "shell/x11_xwayland_window.h"

// The edge's own connection sees no Xlib call after these, so that the
// desktop's mode can be given back on it from any handler.
const char *edge_start()
{
    hold_quit_signals();
    // Xlib keeps the handlers for every connection, so they go in before
    // the library opens its own.
    watch_display();
    if (const char *why = hold_display())
        return why;
    note_extension_names(own_connection);
    note_xwayland(own_connection);
    note_desktop_mode(own_connection);
    return nullptr;
}

void edge_take_quit_requests()
{
    take_fault_signals();
    take_quit_signals();
    release_quit_signals();
}

bool edge_windowed_screen()
{
    return under_xwayland;
}

void edge_screen_set()
{
    secure_screen_memory();
    keep_held_keys_down();
    if (under_xwayland)
        make_window_full_screen();
}

void edge_finish()
{
    hold_quit_signals();
}

const char *edge_failure()
{
    return display_fault();
}
