// The game with no display: its own code drawing into memory bitmaps. A
// memory bitmap stands in for the screen, and a driver record gives SCREEN_W
// and SCREEN_H its size. No part of the game itself; the map lab, the fuzz
// target, the benchmarks and the tests run the game's code through it.
#pragma once

// Starts the library with no system driver (no display, no timer, no input
// of its own) in the game's 16-bit colour depth. Returns 0 when it cannot.
int start_library_without_display();

// Replaces the memory screen (if any) with a black one of w x h pixels.
void use_memory_screen(int w, int h);

// Destroys the memory screen and unhooks the driver record, so that the
// library's own shutdown does not call into it.
void drop_memory_screen();

// Fourteen plain 64x64 pictures in place of a theme's, for running slides
// and redraws where what they look like does not matter. No file is read.
void make_plain_tile_set();

// The bitmaps start-up keeps for the whole run (the back buffer, cleared to
// black, and the two cursor bitmaps with the cursor drawn), at the memory
// screen's size, and a plain tile set: what slides, swaps, the scramble and
// the player's input need to run headless. Returns 0 when memory runs out.
int create_memory_game_bitmaps();

// Releases them and the tile set, setting every handle to null.
void destroy_memory_game_bitmaps();

// Makes the next game in the same process start as the first: releases the
// tile set, resets game_state, and clears the main loop's flags (no new map
// pending, nothing selected: a headless caller builds its maps itself) and
// the scramble's swap hook. The lasting bitmaps and the screen stay.
void reset_headless_game();

// Boards as text, one glyph per cell: "." empty, "G" the generator, "o" a
// node, box-drawing characters for the pieces, by tile code.
extern const char *const TILE_GLYPHS[];
// The glyph of a code, "?" for a value that is no tile code.
const char *tile_glyph(int code);
