// The game's edge with the system below the library: what the game asks of
// the system it runs on, in the order it asks. Start-up, quit requests from
// outside the game, the frames it shows, the win and loss messages and the
// count it shows, a failure to tell the player, and the finish. Kept apart so that the rest of the game builds and runs on any
// system. One file per system implements it, chosen by the build:
//   x11_edge.cpp    the X display, its screen mode, the signals and, under
//                   XWayland, the window (Linux), with a file per concern
//                   beside it (x11_*.cpp)
//   win32_edge.cpp  window messages (Windows)
//   web_edge.cpp    the page (the browser)
//   null_edge.cpp   nothing at all: the headless front end, the map lab and
//                   the in-process tests, which never open a display
// Each of those files says what its system does at each step, but for the
// steps that serve the browser's page: every other system has nothing to do
// at them, and shares them, empty, from no_page_steps.cpp.
#pragma once

// Called first thing, before the library starts any thread. Returns null
// when the game can go on, or why it cannot start here (the player reads it
// as "velkor: cannot open a display: ...").
const char *edge_start();

// Called once the theme of a coming map is drawn (its folder, "cpu"): at
// start-up as soon as the clock seeds the generator, then after each map is
// built, long before the map is due: a system that must fetch a theme's pictures
// starts on them here. The browser asks the page to paint the theme.
void edge_theme_coming(const char *folder);

// Called once the library has started with its timer and keyboard (all its
// threads run): from here quit requests from outside the game set
// quit_requested. One that came during start-up is taken at once.
void edge_take_quit_requests();

// Called before the screen mode is asked for: true when the game is to show
// in a window of its own, which the edge makes full screen once it is set,
// rather than through the library's full screen, which switches the
// screen's mode.
bool edge_windowed_screen();

// Called once the screen mode is set and the mouse installed: what the
// system needs of the screen the library made is done here.
void edge_screen_set();

// Called as a map is built, before its theme's pictures are read: returns
// once they are in place. The desktop has them on disk; the browser waits
// until the page has put the theme's painted pictures into the program's
// files.
void edge_theme_files(const char *folder);

// Called at the end of every pass of the main loop, once its frame is drawn.
// The desktop shows a frame as it is drawn and the loop runs straight on;
// the browser shows it at its next animation frame and waits for that.
void edge_show_frame();

// Called once a win or loss message ("YOU ARE A WINNER!") is on the screen,
// then as it goes (dismissed, or gone by itself). The desktop shows the
// screen alone; the browser's page says the message again in its own text.
void edge_message_shown(const char *text);
void edge_message_gone();

// Called once the count that R holds ("7 of 10") is on the screen, then as R
// comes up. As for the messages: the browser's page says it again.
void edge_count_shown(const char *text);
void edge_count_gone();

// Called as the shutdown begins: a further quit request has nothing to add,
// and once the library is down it would meet the system's default action.
void edge_finish();

// Called after the shutdown: a failure the system reported while the game
// ran, as a line for the player, or null.
const char *edge_failure();
