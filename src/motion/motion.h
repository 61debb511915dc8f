// Tile motion: the animated exchange of two cells, and the scramble that
// prepares every new map. Used by the player's clicks and the main loop.
#pragma once

struct BITMAP;

// Slide paces. A slide pauses SLIDE_PAUSE_MS once every anim_pace + 2 points
// it draws. The player's slides set anim_pace to
// distance / PLAYER_PACE_CELLS + 1 (neighbours slide slowest: the farther
// apart, the faster), the scramble's to
// SCRAMBLE_PACE_POINTS * (distance / SCRAMBLE_PACE_CELLS + 1), a pause every
// 22 points or more: faster than any of the player's. The distance is the
// sum of the column and row distances between the two cells.
const int SLIDE_PAUSE_MS = 1;
const int PLAYER_PACE_CELLS = 2;
const int SCRAMBLE_PACE_CELLS = 5;
const int SCRAMBLE_PACE_POINTS = 20;

// Exchanges the codes of cells (x1, y1) and (x2, y2): piece 1 slides to cell 2,
// then piece 2 slides back to cell 1, drawn straight on the screen. With
// skip_on_esc, a slide that would start while ESC is down is left out (the
// codes are exchanged all the same). The caller sets anim_pace and presents
// the frame first.
void swap_cells(int x1, int y1, int x2, int y2, bool skip_on_esc);

// The line walker's callback for one point of a slide: repaints the area
// around the piece from the back buffer, draws piece `code` at (x, y), and
// pauses 1 ms once every anim_pace + 2 points.
void slide_step(BITMAP *unused, int x, int y, int code);

// Scrambles a freshly built, solved map with `count` random animated swaps
// (fewer while F11 is held), each target at most reach - 1 columns and rows
// from its source, then goes on swapping until the map is no longer solved.
// Held ESC makes the swaps without their slides.
void scramble_board(int count, int reach);

// The scramble of a new map at `level`: the number of swaps and how far they
// reach both grow with the level, so a harder map is both more broken and
// broken over a wider area.
const int SCRAMBLE_EXTRA_SWAPS = 4;  // level + this many swaps at least
const int SCRAMBLE_EXTRA_REACH = 3;  // the reach: level + this (see scramble_board)
void scramble_for_level(int map_level);

// Told of every swap the scramble makes, in order; null in the game.
// The map lab uses it to list a scramble.
extern void (*on_scramble_swap)(int sx, int sy, int tx, int ty);
