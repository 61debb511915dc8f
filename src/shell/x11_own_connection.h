// The edge's own connection to the X display (x11_own_connection.cpp).
#pragma once

#include <X11/Xlib.h>

// Open from hold_display to the end; no Xlib call is made on it once the
// game's start-up has noted what it needs.
extern Display *own_connection;

const char *hold_display();
