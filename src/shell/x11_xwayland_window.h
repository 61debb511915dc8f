// The game's window on a Wayland desktop, under XWayland (x11_xwayland_window.cpp).
#pragma once

#include <X11/Xlib.h>

// Whether the display is XWayland's, as note_xwayland found.
extern bool under_xwayland;

// Reads the extensions' names that note_extension_names noted first.
void note_xwayland(Display *display);
void make_window_full_screen();
