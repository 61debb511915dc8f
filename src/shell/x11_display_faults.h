// Xlib's fault handlers, the game's own in place of Xlib's (x11_display_faults.cpp).
#pragma once

#include <X11/Xlib.h>

// The server's extensions by major opcode (128 to 255), so that a refused
// request of an extension is named ("MIT-SHM request 3") rather than
// numbered. Asking the server from inside the error handler would mean a
// round trip on the connection whose lock Xlib holds there: the names are
// noted at start-up, through the edge's own connection, and only read after.
const int FIRST_EXTENSION_OPCODE = 128, EXTENSION_OPCODES = 128;
extern char extension_names[EXTENSION_OPCODES][32];

void note_extension_names(Display *display);
void watch_display();
// The refused request that ended the game, as a line for the player, or null.
const char *display_fault();
