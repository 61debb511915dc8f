// The game's drawing with no display: a memory bitmap stands in for the
// screen and a driver record gives SCREEN_W and SCREEN_H its size. For the map
// lab, the fuzz target and the in-process tests, after install_allegro(SYSTEM_NONE, ...)
// and set_color_depth(16).
#pragma once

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
