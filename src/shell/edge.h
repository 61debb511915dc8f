// The game's edge with the system below the library: what the game asks of
// the system it runs on, in the order it asks. Start-up, quit requests from
// outside the game, the frames it shows, a failure to tell the player, and the
// finish. Kept apart so that the rest of the game builds and runs on any
// system. One file per system implements it, chosen by the build:
//   x11_edge.cpp    the X display and the quit signals (Linux)
//   win32_edge.cpp  window messages (Windows)
//   web_edge.cpp    the page (the browser)
//   null_edge.cpp   nothing at all: the headless front end, the map lab and
//                   the in-process tests, which never open a display
#pragma once

// Called first thing, before the library starts any thread. Returns null
// when the game can go on, or why it cannot start here (the player reads it
// as "velkor: cannot open a display: ...").
// X11: holds the quit signals pending (SIGTERM, SIGINT and SIGHUP), so none
// is lost or meets the library's own handlers while it starts; the library's
// threads keep them held for good, so they always reach the game's thread.
// Puts in handlers for the display's faults instead of Xlib's, which call
// exit from inside the library: a refused request is noted (edge_failure)
// and ends the game in order; a lost connection ends the process at once
// with status 1 and "velkor: lost the display" on stderr, the desktop's
// screen mode given back first. And opens a connection of the game's own to
// the display, kept to the end: a server that resets when its last client
// leaves hangs up on a connection made during its reset, and cannot reset
// while this one is open; and on it the desktop's screen mode, noted here,
// is given back however the game ends. A hang-up during set-up is tried
// again for up to a second.
const char *edge_start();

// Called once the theme of a coming map is drawn (its folder, "cpu"): at
// start-up as soon as the clock seeds the generator, then after each map is
// built, long before the map is due: a system that must fetch a theme's pictures
// starts on them here. The browser asks the page for the theme's file.
void edge_theme_coming(const char *folder);

// Called once the library has started with its timer and keyboard (all its
// threads run): from here quit requests from outside the game set
// quit_requested. One that came during start-up is taken at once.
// X11: the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGABRT)
// give the desktop's screen mode back before they go on as they would have.
void edge_take_quit_requests();

// Called before the screen mode is asked for: true when the game is to show
// in a window of its own, which the edge makes full screen once it is set,
// rather than through the library's full screen, which switches the
// screen's mode. X11: on a Wayland desktop (XWayland).
bool edge_windowed_screen();

// Called once the screen mode is set and the mouse installed.
// X11: the screen's image is shared with the X server through System V
// shared memory, which the library creates open to every user and frees
// only in its own shutdown. Once the server has attached it, it is made the
// owner's alone and marked for removal, so the kernel frees it however the
// game ends.
void edge_screen_set();

// Called as a map is built, before its theme's pictures are read: returns
// once they are in place. The desktop has them on disk; the browser waits
// until the page has unpacked the theme's file into the program's files.
void edge_theme_files(const char *folder);

// Called at the end of every pass of the main loop, once its frame is drawn.
// The desktop shows a frame as it is drawn and the loop runs straight on;
// the browser shows it at its next animation frame and waits for that.
void edge_show_frame();

// Called as the shutdown begins: a further quit request has nothing to add,
// and once the library is down it would meet the system's default action.
void edge_finish();

// Called after the shutdown: a failure the system reported while the game
// ran, as a line for the player, or null. X11: the first request the
// display refused.
const char *edge_failure();
