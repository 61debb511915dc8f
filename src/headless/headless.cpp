/*
 * Runs the game's code on memory bitmaps by putting a bitmap and a driver record where the library
 * keeps its screen. The library starts first, since its colour depth decides the format of later
 * bitmaps; the memory screen follows, because the lasting bitmaps take its size; those and the
 * tile set come last. The remaining functions undo this, clear state between games and turn tile
 * codes into text.
 */
#include "headless/headless.h"

#include <allegro.h>
#include <cerrno>
#include <cstdlib>

#include "board/board.h"
#include "gfx/present.h"
#include "gfx/tileset.h"
#include "motion/motion.h"
#include "power/power.h"
#include "shell/shell.h"


int start_library_without_display()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 0;
    set_color_depth(COLOUR_DEPTH);
    return 1;
}

static GFX_DRIVER memory_screen_driver;

void use_memory_screen(int w, int h)
{
    // Only a bitmap from an earlier call is destroyed; a screen under another driver is left
    // alone.
    if (screen && gfx_driver == &memory_screen_driver)
        destroy_bitmap(screen);
    screen = create_bitmap(w, h);
    clear_to_color(screen, 0);
    memory_screen_driver.name = memory_screen_driver.desc = memory_screen_driver.ascii_name = "memory screen";
    memory_screen_driver.w = w;
    memory_screen_driver.h = h;
    gfx_driver = &memory_screen_driver;
}

void drop_memory_screen()
{
    if (gfx_driver != &memory_screen_driver)
        return;
    destroy_bitmap(screen);
    screen = nullptr;
    gfx_driver = nullptr;
}

void make_plain_tile_set()
{
    release_tile_set();
    for (int code = 0; code < TILE_CODES; code++) {
        tile_images[code] = create_bitmap(CELL_SIZE, CELL_SIZE);
        // Code 0 gives red 0 and blue 255, code 13 red 234 and blue 21, so no component leaves 0
        // to 255.
        clear_to_color(tile_images[code], makecol(code * 18, 128, 255 - code * 18));
    }
}

int create_memory_game_bitmaps()
{
    if (!create_lasting_bitmaps())
        return 0;
    make_plain_tile_set();
    return 1;
}

void destroy_memory_game_bitmaps()
{
    release_tile_set();
    release_lasting_bitmaps();
}

void reset_headless_game()
{
    release_tile_set();
    reset_game_state();
    new_map_requested = 0;
    cell_selected = 0;
    selected_x = selected_y = 0;
    on_scramble_swap = nullptr;
    on_count_shown = nullptr;
    on_count_gone = nullptr;
}

const char *const TILE_GLYPHS[TILE_CODES] = {
    ".", "G", "o", "\u2500", "\u2502", "\u2518", "\u2510",
    "\u2514", "\u250c", "\u2534", "\u251c", "\u252c", "\u2524", "\u253c",
};

const char *tile_glyph(int code)
{
    return code >= 0 && code < TILE_CODES ? TILE_GLYPHS[code] : "?";
}
