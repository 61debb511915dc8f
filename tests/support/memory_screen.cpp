/*
 * Points Allegro's global screen and driver at a memory bitmap, then builds the game's bitmaps on
 * top. use_memory_screen must come before create_memory_game_bitmaps, because SCREEN_W and
 * SCREEN_H read the size from the driver record.
 */
#include "memory_screen.h"

#include <allegro.h>

#include "board/board.h"
#include "gfx/present.h"
#include "gfx/tileset.h"

static GFX_DRIVER memory_screen_driver;

void use_memory_screen(int w, int h)
{
    // Only a screen made here is destroyed; one set up by another driver is not ours to free.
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
    // Makes a second call, or one under another driver, do nothing.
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
        // Each code gets its own colour; code 13 gives 234, 128, 21, still within a channel's
        // range.
        clear_to_color(tile_images[code], makecol(code * 18, 128, 255 - code * 18));
    }
}

int create_memory_game_bitmaps()
{
    back_buffer = create_bitmap(SCREEN_W, SCREEN_H);
    cursor_save = create_bitmap(CELL_SIZE, CELL_SIZE);
    cursor_sprite = create_bitmap(CELL_SIZE, CELL_SIZE);
    if (!back_buffer || !cursor_save || !cursor_sprite)
        return 0;
    clear_to_color(back_buffer, 0);
    build_cursor();
    make_plain_tile_set();
    return 1;
}

void destroy_memory_game_bitmaps()
{
    release_tile_set();
    release_lasting_bitmaps();
}
