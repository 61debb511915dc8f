// The real library with no display: memory bitmaps, a memory "screen" and a
// driver record that carries the screen's size, so SCREEN_W and SCREEN_H read
// 1024 x 768 as they do in the game.
#pragma once
#include <allegro.h>

void headless_use_screen(int w, int h);  // replace the memory screen with one of another size
void headless_reset_game_state();        // release the tile set, clear every game_state field

// Reads a 16-bit pixel back as (r, g, b) through the library, never as a raw value:
// the pixel layout differs between the headless and the X11 modes.
struct rgb { int r, g, b; };
rgb pixel_rgb(BITMAP *bmp, int x, int y);
bool same_colour(BITMAP *bmp, int x, int y, int r, int g, int b);
bool bitmaps_equal(BITMAP *a, BITMAP *b);
