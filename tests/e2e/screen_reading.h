// What the game shows, read back from captures of the real screen, and the
// waiting and pointing that every end-to-end test does the same way: the
// status lines, the message boxes, the R overlay, help mode's outlines, the
// selection box, the cursor, the themes' floors; polling until something
// shows or the screen stands still; input given again until its effect shows.
//
// Texts are compared with the same texts drawn here in the library's own
// font, so the library must be installed in the test program (without a
// display, in true colour: see library_in_process below).
#pragma once

#include <X11/Xlib.h>
#include <chrono>
#include <functional>
#include <string>

#include "board/board.h"
#include "gfx/tileset.h"
#include "x_session.h"

struct BITMAP;

const int SCREEN_WIDTH = 1024, SCREEN_HEIGHT = 768;
// Status text starts here; the strip left of it stays black.
const int STATUS_X = 170, MOVES_LINE_Y = 720, LEVEL_LINE_Y = 730;

struct colour {
    int r, g, b;
};
extern const colour WHITE, BLACK, RED, YELLOW;

struct cell {
    int x, y;
};

// The display shows the game's 16-bit colours: compare at 5, 6 and 5 bits.
bool shown_as(rgb8 p, colour c);

// Starts the library without a display at 24 bits, once per test program
// (a googletest environment calls it).
void library_in_process();

// ---- waiting ----------------------------------------------------------------------

double seconds_since(std::chrono::steady_clock::time_point start);

// Polls `condition` every `step_ms` until it holds (true) or `seconds` pass
// (false, after one last look). The limit only catches a hang.
bool wait_until(double seconds, const std::function<bool()> &condition, int step_ms = 30);

// Gives the input, then waits for its effect; while the effect does not
// show within `retry_s`, gives it again, `attempts` times in all, the last
// one waited for up to `last_wait_s`. Under load the library can take a
// press and its release from the X server in one batch and never see the
// key or button down; whatever the game acts on shows within milliseconds.
bool give_until_seen(const std::function<void()> &give, const std::function<bool()> &effect, double retry_s = 8,
                     int attempts = 3, double last_wait_s = 30);

// ---- reading a capture -----------------------------------------------------------

// `text` at (x, y) in the library's 8x8 font, its glyph pixels in `ink` and,
// when `paper` is given, every other pixel of its box in that.
bool shows_text(const screen_shot &shot, int x, int y, const std::string &text, colour ink, const colour *paper);

// The status lines' values, read by matching every value they can hold; -1
// when the line does not show.
int shown_moves(const screen_shot &shot);
int shown_level(const screen_shot &shot);

enum message_kind { NO_MESSAGE, WIN_MESSAGE, LOSS_MESSAGE };
// The win or loss box exactly: its colour from edge to edge, its text, and
// none of its colour along a whole line just outside.
message_kind shown_message(const screen_shot &shot);
// A capture of the middle of the screen only, where the boxes show: quick
// enough to see a box within milliseconds of its showing.
screen_shot message_area(Display *display);

// The count of powered nodes that held R shows at the top left, or -1.
int shown_overlay(const screen_shot &shot);

// Help mode's yellow outline, one pixel inside the cell's top and left sides
// and on its last pixels at the right and bottom.
bool outlined(const screen_shot &shot, int cx, int cy);
int outlined_cells(const screen_shot &shot);

// The selection box: black, white and black rings from the cell's edge
// inward, along its top and left sides (a cursor at the cell's lower right
// leaves them in view).
bool selected_at(const screen_shot &shot, cell c);
int selected_cells(const screen_shot &shot);

// Black pixels of the outer line of the cursor's frame centred on (x, y);
// 256 when the whole frame lies on the screen there.
int cursor_frame_pixels(const screen_shot &shot, int x, int y);
// The cursor centred on (x, y): its frame's outer line as far as it lies on
// the screen, and its centre dot.
bool cursor_at(const screen_shot &shot, int x, int y);

bool same_area(const screen_shot &a, const screen_shot &b, int x0, int y0, int w, int h);
bool same_screen(const screen_shot &a, const screen_shot &b);
bool same_board_area(const screen_shot &a, const screen_shot &b);

// ---- the themes on the board ------------------------------------------------------

// A theme's pictures as its files hold them: the floor (the whole-board
// background, or grass), the generator and the node.
struct theme_floor {
    BITMAP *floor = nullptr, *generator = nullptr, *node = nullptr;
    bool whole_board = false;

    explicit theme_floor(const std::string &folder);
    ~theme_floor();
    theme_floor(const theme_floor &) = delete;
    theme_floor &operator=(const theme_floor &) = delete;

    colour at(int cx, int cy, int x, int y) const;
    // The cell shows bare floor (its edges, where boxes and outlines go, left out).
    bool bare(const screen_shot &shot, int cx, int cy) const;
    int bare_cells(const screen_shot &shot) const;
    // The cell shows the picture drawn masked on the floor (edges left out).
    bool shows(const screen_shot &shot, BITMAP *picture, int cx, int cy) const;
    int cells_showing(const screen_shot &shot, BITMAP *picture) const;
};

std::string theme_path(int theme_number);  // the theme's folder in the source tree

// The theme whose floor most cells show, or -1 when fewer than 40 do.
int shown_theme(const screen_shot &shot);

// ---- the game's screen, driven --------------------------------------------------

// Paints the root window white: what a game that ended left on the screen
// goes, so nothing there can pass for the next game's frame.
void wipe_screen(Display *display);

// Wipes the screen, then waits for the status lines of a new game's first frame.
bool wait_for_first_frame(Display *display, double seconds);

// Moves the pointer and waits to see the game draw its cursor there, so that
// a button pressed next acts where the test means it to (the library can take
// a move a little off now and then: it is moved again, after `attempt_s`
// without the cursor there, five times in all).
bool point_at(Display *display, int px, int py, double attempt_s = 3);

// The screen stands still for `quiet_ms` with the status lines readable: no
// slide or scramble runs. The pointer is first moved to (rest_x, rest_y).
bool wait_until_still(Display *display, int rest_x, int rest_y, double seconds = 30, int quiet_ms = 400);

// Quick presses and clicks of everything but ESC and R, all over the screen,
// each released before the next: input a busy game must lose. The pointer
// goes back to (rest_x, rest_y).
void storm_of_presses(Display *display, int rounds, int rest_x, int rest_y);
