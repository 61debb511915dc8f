// What the browser cases share: the browser each works with, the game in the
// page driven and waited on, the board reasoned about with the game's own
// code, and the steps more than one case takes. The cases themselves are in
// one file per subject, and web_e2e_test.cpp runs them all in one table, in
// each engine.
//
// The cases wait on what the canvas or the page shows, never on how long the
// game takes, and give an input again while its effect does not show.
//
// Where an engine cannot do what a case asks, the case says so where it
// bends, and asks the rest of it all the same.
#pragma once

#include <functional>
#include <string>

#include "browser.h"
#include "screen_reading.h"
#include "web_canvas.h"
#include "web_page.h"

// A window larger than the canvas: the page shows it at its own size.
const int WINDOW_W = 1200, WINDOW_H = 950;
const int INPUT_ATTEMPTS = 5;
// The canvas stands still once two reads this far apart are the same.
const int CANVAS_QUIET_MS = 300;

// The site the cases play: the one the build names, or another one named
// for a run by VELKOR_WEB_SITE.
std::string site_folder();

// What a case works with: the browser, on a fresh page of the site, and the
// page's errors gathered over the case.
struct browser_test {
    web_browser &browser;
    error_record &errors;
    std::string site_url;  // the built site's page
    web_engine engine() const { return browser.engine(); }
};

// ---- the game in the page, driven ----------------------------------------------

// Navigates and waits for the first frame's status lines.
bool open_game(web_browser &browser, const std::string &url);

// The mouse at rest and the canvas still with the status lines readable: no
// slide or scramble runs.
screen_shot still_board(web_browser &browser);

// A press of `key`, given again while `effect` does not show.
bool press_key_until(web_browser &browser, const std::string &key, const std::function<bool()> &effect);

// A tap of the pointer of that kind on cell `c` at its lower right (where
// the game's cursor leaves the selection box's top and left sides in view),
// given again while `effect` does not show. The mouse then goes back to rest.
bool tap_cell_until(web_browser &browser, pointer_kind kind, cell c, const std::function<bool()> &effect);

// The selection box of cell `c`, read from the cell alone.
bool selected_now(web_browser &browser, cell c);

bool moves_shown(web_browser &browser, int moves);

// Taps an on-page button with a touch pointer, scrolled into view first,
// given again while `effect` does not show.
void tap_button(browser_test &t, const std::string &selector);
bool tap_button_until(browser_test &t, const std::string &selector, const std::function<bool()> &effect);

// ---- the board, read and reasoned about with the game's own code ------------------

// Two neighbouring cells that both move, hold different codes (so their
// swap counts a move) and whose swap leaves the network broken: a swap that
// can be made back and forth without a win.
bool losing_pair(const grid &codes, cell &a, cell &b);

// The nodes the game's check powers on that board: the count R shows.
int powered_nodes_of(const grid &codes);

// A swap of `a` and `b` with the pointer of that kind: `a` selected, then
// `b` tapped until the move count reaches `moves_after`.
void swap_cells_shown(web_browser &browser, pointer_kind kind, cell a, cell b, int moves_after);

// ---- steps of more than one case --------------------------------------------------

// Cells `a` and `b` swapped back and forth with the pointer of that kind,
// from `moves_made` moves on, to one move more than `level` allows: the
// last one shows on the status lines before the loss box does. A press
// held from then keeps the box up while `while_box` runs; once the press
// comes up the box goes, and the next map follows, a level down (not below
// 0). From the last swap to that map, at every moment read, the page says
// what the canvas shows: the level and moves, the message while the box
// shows, and no message from the moment it has gone.
void lose_the_map(web_browser &browser, pointer_kind kind, cell a, cell b, int level, int moves_made,
                  const std::function<void()> &while_box);

// The count with one finger, on a touch screen: a tap on Count holds R
// (the button shows it held), a tap on cell `c` then asks the game for a
// check, and the count of the nodes it powers (`nodes`) shows on the canvas
// and in the page's words, while `while_count` runs; a tap on Count again
// lets R go, and the count goes from both. The tap on `c` acts once R is
// up: it selects the cell, or makes a swap.
void count_with_one_finger(browser_test &t, cell c, int nodes, const std::function<void()> &while_count);

// ---- the cases, by subject --------------------------------------------------------

// web_play_cases.cpp: the board played with the mouse, the keys, a gamepad
// and touch.
void first_frame_shows_a_themed_board(browser_test &t);
void level_keys_and_help_mode(browser_test &t);
void a_click_selects_and_a_second_swaps(browser_test &t);
void one_swap_too_many_brings_the_loss_box(browser_test &t);
void clicks_land_at_other_canvas_sizes(browser_test &t);
void keys_select_and_swap(browser_test &t);
void a_gamepad_selects_and_swaps(browser_test &t);
void touch_taps_and_the_page_buttons(browser_test &t);

// web_phone_cases.cpp: the page on a phone's screen, held either way.
void on_a_phone_the_board_and_the_page_text_fit_the_screen(browser_test &t);

// web_page_cases.cpp: the page around the game: its ending, its painter of
// themes, its idle state, its errors.
void escape_ends_the_game(browser_test &t);
void the_themes_are_painted_as_the_desktop_has_them(browser_test &t);
void the_still_page_stays_idle(browser_test &t);
void no_error_on_the_console(browser_test &t);

// web_network_cases.cpp: the site's files as a host or a network gives them.
void a_missing_file_is_named(browser_test &t);
void no_lost_connection_ends_the_game(browser_test &t);
void a_host_that_unpacks_on_the_way_serves_the_same_game(browser_test &t);

// web_worker_cases.cpp: the site kept in the browser by its worker:
// installing, no network, a new version, no worker where none is allowed.
void a_copy_cut_short_is_finished_later(browser_test &t);
void the_page_is_installable(browser_test &t);
void plays_with_no_network(browser_test &t);
void a_new_version_waits_for_the_next_start(browser_test &t);
void plays_without_a_worker_where_none_is_allowed(browser_test &t);
