// The game's edge with the system below the library: the requests to quit
// that come from outside the game, and the display it draws on. Kept apart so
// that the rest of the game builds and runs without either. One edge per
// system implements it: x11_edge.cpp (signals, the X display) and
// win32_edge.cpp (window messages); where a system has nothing to do for a
// call, its edge does nothing. The display calls below are X's: on Windows
// the library owns the window and its screen, and they do nothing.
#pragma once

// SIGTERM, SIGINT and SIGHUP are held pending from here until
// release_quit_signals, so none is lost or meets the library's own handlers
// while it starts. Called first thing, before the library starts any thread:
// its threads keep them held for good, and they always reach the game's thread.
void hold_quit_signals();

// The game's own handlers for the quit requests from outside, over the
// library's: each sets quit_requested. Called once the library has started.
void take_quit_signals();

// Lets the held quit signals in. Called once the library has started all its
// threads; a signal that came meanwhile is taken at once.
void release_quit_signals();

// Handlers for the X display's faults, instead of Xlib's, which call exit from
// inside the library. A refused request is noted (display_fault) and ends the
// game in order; a lost connection ends the process at once with status 1 and
// "velkor: lost the display" on stderr. Xlib keeps them for every connection,
// so they go in before the library opens its own.
void watch_display();

// Opens a connection of the game's own to the display before the library
// opens its, and keeps it until let_go_of_display: a server that resets when
// its last client leaves (an X server without -noreset) hangs up on a
// connection made during its reset, and cannot reset while this one is open.
// A hang-up during set-up is tried again for up to a second. Returns null
// when the display is open, or why it is not, naming the display tried.
const char *hold_display();
void let_go_of_display();

// The first request the display refused, as a line for stderr; null if none.
const char *display_fault();

// The screen's image is shared with the X server through System V shared
// memory, which the library creates open to every user and frees only in its
// own shutdown. Once the server has attached it, this makes it the owner's
// alone and marks it for removal, so the kernel frees it however the game
// ends. No-op without a display or without shared memory.
void secure_screen_memory();
