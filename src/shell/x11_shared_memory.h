// The screen's shared memory with the X server (x11_shared_memory.cpp).
#pragma once

void secure_screen_memory();
// Safe in Xlib's lost-display handler.
void remove_screen_memory();
