// The desktop's screen mode, noted as the game starts and given back however
// it ends (x11_screen_mode.cpp).
#pragma once

#include <X11/Xlib.h>

void note_desktop_mode(Display *display);
// Safe in a signal handler and in Xlib's handlers.
void give_desktop_mode_back();
