// What the game shows, read back from captures of the real screen, and the
// waiting and pointing that every end-to-end test does the same way: the
// status lines, the message boxes, the R overlay, help mode's outlines, the
// selection box, the cursor, the themes' floors; polling until something
// shows or the screen stands still; input given again until its effect shows.
//
// Texts are compared with the same texts drawn here in the library's own
// font, and pictures read with the library's loader, so every program that
// links this module has the library installed without a display, in true
// colour, before its first test (an environment registered here does it).
#pragma once

#include <X11/Xlib.h>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "gfx/render.h"
#include "shell/input.h"
#include "gfx/tileset.h"
#include "screen_shot.h"
#include "time_limits.h"

class game_run;  // x_session.h

struct BITMAP;

const int SCREEN_WIDTH = GAME_SCREEN_W, SCREEN_HEIGHT = GAME_SCREEN_H;
// Where the pointer rests while a test reads the screen: in the strip below
// the board, right of the status text, where the cursor the game draws
// around it hides no cell and no text a test reads.
const int REST_X = 1000, REST_Y = 760;
// The win and loss messages' own times, from the game: a click in the first
// is not taken, and the message goes by itself at the second.
const double MESSAGE_TAKES_NO_CLICK_S = DISMISS_MIN_MS / 1000.0;
const double MESSAGE_GOES_BY_ITSELF_S = (DISMISS_MIN_MS + DISMISS_MAX_PAUSES) / 1000.0;

extern const colour WHITE, BLACK, RED, YELLOW;

struct cell {
    int x, y;
};

// The display shows the game's 16-bit colours: each channel cut to 5, 6 and
// 5 bits. Two colours look alike when their packed values are the same.
int packed16(colour c);
bool shown_as(colour shown, colour c);

// Starts the library without a display at 24 bits (again after code that
// changed the colour depth); the registered environment calls it first.
void library_in_process();

// The count of the board's cells for which `holds` is true.
int count_cells(const std::function<bool(cell)> &holds);

// ---- waiting ----------------------------------------------------------------------

double seconds_since(std::chrono::steady_clock::time_point start);
// A pause of the test's own: an input held, or a measure's window.
void pause_ms(int ms);

// Polls `condition` every `step_ms` until it holds (true) or `seconds` pass
// (false, after one last look). The limit only catches a hang.
bool wait_until(double seconds, const std::function<bool()> &condition, int step_ms = 30);

// Gives the input, then waits for its effect; while the effect does not
// show within `retry_s`, gives it again, `attempts` times in all, the last
// one waited for up to `last_wait_s`. Under load the library can take a
// press and its release from the X server in one batch and never see the
// key or button down; whatever the game acts on shows within milliseconds.
bool give_until_seen(const std::function<void()> &give, const std::function<bool()> &effect,
                     double retry_s = INPUT_RETRY_S, int attempts = 3, double last_wait_s = STEP_LIMIT_S);

// What a wait for a still screen can do besides capturing `quiet_ms` apart,
// for the waits that need it.
struct still_watch {
    // Captures this far apart instead (0: quiet_ms), the screen still once
    // none has differed from the one before for quiet_ms: when the screen
    // last changed is then known to within step_ms.
    int step_ms = 0;
    // Takes the place of the plain pause of `ms` between two captures, to
    // look at something cheaper than a capture meanwhile; false from it ends
    // the wait at once (false).
    std::function<bool(int ms)> pause;
    // Set by the wait: when the last capture that differed from the one
    // before it was taken (the first capture, when none did).
    std::chrono::steady_clock::time_point last_change;
};

// Captures `quiet_ms` apart until two are the same and the last shows what
// `also` asks for (when given); false after `seconds`. `still` holds the
// last. Any source of frames: `capture` reads the whole screen once.
bool wait_for_still(const std::function<screen_shot()> &capture, screen_shot &still, double seconds, int quiet_ms,
                    const std::function<bool(const screen_shot &)> &also = nullptr, still_watch *watch = nullptr);

// ---- reading a capture -----------------------------------------------------------

// `text` at (x, y) in the library's 8x8 font, its glyph pixels in `ink` and,
// when `paper` is given, every other pixel of its box in that.
bool shows_text(const screen_shot &shot, int x, int y, const std::string &text, colour ink, const colour *paper);

// The status lines' values, read by matching every value they can hold; -1
// when the line does not show.
int shown_moves(const screen_shot &shot);
int shown_level(const screen_shot &shot);

enum message_kind { NO_MESSAGE, WIN_MESSAGE, LOSS_MESSAGE };
// The middle of the screen, where the boxes show: a capture of this alone is
// quick enough to see a box within milliseconds of its showing.
const int MESSAGE_AREA_X = SCREEN_WIDTH / 2 - 112, MESSAGE_AREA_Y = SCREEN_HEIGHT / 2 - 24;
const int MESSAGE_AREA_W = 224, MESSAGE_AREA_H = 48;
// The win or loss box exactly: its colour from edge to edge, its text, and
// none of its colour along a whole line just outside.
message_kind shown_message(const screen_shot &shot);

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
// Cell `c` selected with the cursor square on it, as the keys put it: the
// box shows over the cursor.
bool selected_under_cursor(const screen_shot &shot, cell c);
// The cursor centred on (x, y), with or without a selection box over it:
// its frame's lines as far as they lie on the screen, and its centre dot.
bool cursor_at(const screen_shot &shot, int x, int y);

bool same_area(const screen_shot &a, const screen_shot &b, int x0, int y0, int w, int h);

// ---- the cursor the arrow keys move ---------------------------------------------
//
// The arrow keys put the game's cursor on cells' centres, one cell a press.

// The cell the cursor is centred on, or {-1, -1}.
cell cursor_cell(const screen_shot &shot);

enum arrow_key { ARROW_LEFT, ARROW_RIGHT, ARROW_UP, ARROW_DOWN };

// The arrow that takes the cursor from `at` a cell nearer to `target`, the
// columns first; from no cell (the status strip), up.
arrow_key arrow_toward(cell at, cell target);

// Arrows pressed one at a time toward `target`, each seen to move the cursor
// off its cell before the next (or given again after `retry_s` without), so
// that a press lost or doubled changes only the way there; true once the
// cursor is seen on `target`, false after `limit_s`.
bool walk_cursor_to(cell target, const std::function<screen_shot()> &look, const std::function<void(arrow_key)> &press,
                    double retry_s, double limit_s);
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

// ---- the board, cell by cell -------------------------------------------------------

typedef std::array<std::array<int, BOARD_ROWS>, BOARD_COLS> grid;  // [x][y], as the board

// One theme as the game draws it: its pictures read with the game's own
// loader (turned variants included), compared at 16 bits.
struct theme_look {
    bool whole_board = false;
    std::vector<int> floor;                 // the 1024 x 704 background, or the 64 x 64 grass
    std::vector<int> pictures[TILE_CODES];  // SEE_THROUGH where the floor shows

    static constexpr int SEE_THROUGH = -1;
    int floor_at(int px, int py) const;
    // The packed colour of board pixel (px, py) when its cell holds `code`.
    int colour_at(int code, int px, int py) const;
};

// Empty when the theme is read, else what went wrong. The game's tile set is
// read and released again; the library is left in true colour.
std::string read_theme_look(int theme_number, theme_look &look);

// Each cell's code, found by matching every pixel against the theme's fourteen
// pictures; -1 where none or more than one matches.
grid read_board(const screen_shot &shot, const theme_look &look);

bool board_differs(const screen_shot &a, const screen_shot &b);

// The cells left out of a look at the board: those under a message box
// (columns 6 to 9 of rows 5 and 6 for both boxes), those under the cursor,
// which the game drew where the last click left the pointer before it showed
// the box, and those under the R overlay's count at the top left.
struct hidden_cells {
    cell clicked = {-2, -2};
    bool under_box = true;
    bool under_overlay = false;

    bool hidden(cell c) const;
};

// Help mode's outlines on exactly the cells `reached` marks.
bool outlines_match(const screen_shot &shot, const grid &reached, const hidden_cells *left_out = nullptr);
bool board_matches_around(const screen_shot &shot, const theme_look &look, const grid &expected,
                          const hidden_cells &left_out);
std::string board_text(const grid &codes);

// Keeps a capture a failing test saw, as evidence: a PPM file in evidence/
// under the working directory (build/tests/ under CTest), named after the
// running test, this process and `what`. Returns the file's path.
std::string keep_screen(const screen_shot &shot, const std::string &what);

// The game's connectivity check run on `codes` in this process (its globals
// are the test's own here), from the generator's cell on it: the cells it
// powers, and whether it finds the map solved.
grid powered_cells(const grid &codes, bool *solved = nullptr);

// The theme whose floor most cells show, or -1 when fewer than 40 do.
int shown_theme(const screen_shot &shot);

// The board a frame shows, read in the theme it shows, with that theme's look.
struct shown_board {
    int theme = -1;
    theme_look look;
    grid codes{};
};

// Reads the board a still frame shows (-1 in a cell the cursor or a box
// hides); false, with the reason given to gtest, when no theme's floor shows
// or its pictures cannot be read.
bool read_shown_board(const screen_shot &shot, shown_board &board_read);
// The same where nothing covers the board: false as well, the board given to
// gtest, when a cell cannot be read.
bool read_whole_board(const screen_shot &shot, shown_board &board_read);

// A cell the player can select: read, and neither the generator nor a node.
bool movable(const grid &codes, cell c);

// The point a click on cell `c` goes to: its lower right, where the cursor's
// frame leaves the selection box's top and left sides in view.
int cell_click_x(cell c);
int cell_click_y(cell c);

// ---- the game's screen, driven --------------------------------------------------
//
// In an X server: defined by the X driving library that only the X test
// programs link (tests/e2e/screen_driving.cpp, with x_session.cpp).
// Everything above reads any frame, a page's canvas as well, and is the
// screen reader's own (screen_reading.cpp, screen_shot.cpp).

// A capture of the message area alone.
screen_shot message_area(Display *display);

// Paints the root window white: what a game that ended left on the screen
// goes, so nothing there can pass for the next game's frame.
void wipe_screen(Display *display);

// A capture of the strip below the board alone: quick to poll.
screen_shot status_strip(Display *display);

// Wipes the screen, then waits for the status lines of a new game's first
// frame, looking every `poll_ms`.
bool wait_for_first_frame(Display *display, double seconds = START_LIMIT_S, int poll_ms = 30);

// The first frame, then the pointer led over the board and back to rest,
// the game's cursor seen gone from the board: the game learns where the
// pointer is only from a motion its window sees, and its cursor would else
// stay over a cell a test reads.
bool wait_for_first_frame_pointer_at_rest(Display *display, double seconds = START_LIMIT_S);

// Moves the pointer and waits to see the game draw its cursor there, so that
// a button pressed next acts where the test means it to (the library can take
// a move a little off now and then: it is moved again, after `attempt_s`
// without the cursor there, five times in all).
bool point_at(Display *display, int px, int py, double attempt_s = 3);

// Captures `quiet_ms` apart until two are the same and the last shows what
// `also` asks for (when given); false after `seconds`. `still` holds the last.
bool wait_for_still_screen(Display *display, screen_shot &still, double seconds, int quiet_ms,
                           const std::function<bool(const screen_shot &)> &also = nullptr);

// The screen once two captures 50 ms apart are the same (the last capture
// after five seconds without).
screen_shot still_screen(Display *display);

// The screen stands still for `quiet_ms` with the status lines readable: no
// slide or scramble runs. The pointer is first moved to (rest_x, rest_y).
bool wait_until_still(Display *display, int rest_x, int rest_y, double seconds = STEP_LIMIT_S, int quiet_ms = 400);

// The game draws nothing while it waits for a held key or button to come up:
// the pointer moves, the screen stays still and the cursor stays behind.
// Moves the pointer from spot to spot until the still screen shows no cursor
// under it twice running (true), or twenty moves show it following.
bool game_waits_for_a_release(Display *display);

// A click on the cell, the cursor seen there before the button goes down,
// given again while `effect` does not show (see give_until_seen).
bool click_cell_until(Display *display, cell c, const std::function<bool()> &effect,
                      double retry_s = INPUT_RETRY_S, int attempts = 3, double last_wait_s = STEP_LIMIT_S);

// ESC held until the game ends (a press made while a scramble or a message
// keeps the game busy would go unseen): its exit status, or -1 when it did
// not end within `seconds`.
int quit_with_escape(Display *display, game_run &game, double seconds = END_LIMIT_S);

// Quick presses and clicks of everything but ESC and R, all over the screen,
// each released before the next: input a busy game must lose. The pointer
// goes back to (rest_x, rest_y).
void storm_of_presses(Display *display, int rounds, int rest_x, int rest_y);
