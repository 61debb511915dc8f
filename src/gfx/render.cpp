#include "gfx/render.h"

#include <allegro.h>

#include "board/board.h"

const char STATUS_LINE_1_FORMAT[] =
    "SPACEBAR : New Map     F1 : -4 levels     F3 : Toggle Help Mode    Moves Used : %i";
const char STATUS_LINE_2_FORMAT[] =
    "ESCAPE : Quit          F2 : +4 levels     Current Level : %2d       Moves Allowed : %i ";
const char CREDITS_TEXT[] = "Velkor " VELKOR_VERSION "  (c) 2026 the Velkor team  -  made with Allegro " ALLEGRO_VERSION_STR;

// The strip below the board.
const int STATUS_BOX_LEFT = 400, STATUS_BOX_TOP = STATUS_LINE_1_Y, STATUS_BOX_RIGHT = 1020, STATUS_BOX_BOTTOM = 740;
const int CREDITS_Y = 750;
// Every bit set: white in the 16-bit mode.
const int STATUS_TEXT_COLOUR = -1;

static void draw_cell(int x, int y)
{
    int px = x * CELL_SIZE, py = y * CELL_SIZE;
    if (!background_image)
        blit(tile_images[TILE_EMPTY], back_buffer, 0, 0, px, py, CELL_SIZE, CELL_SIZE);
    if (board[x][y] != TILE_EMPTY)
        masked_blit(tile_images[board[x][y]], back_buffer, 0, 0, px, py, CELL_SIZE, CELL_SIZE);
    // Right and bottom sides on the cell's last pixel, left and top one inside:
    // two powered neighbours show their outlines one pixel apart.
    if (help_mode && powered[x][y])
        rect(back_buffer, px + 1, py + 1, px + CELL_SIZE - 1, py + CELL_SIZE - 1, makecol(255, 255, 0));
}

static void draw_status()
{
    // Only the values change; the rest of the text is redrawn over itself.
    rectfill(back_buffer, STATUS_BOX_LEFT, STATUS_BOX_TOP, STATUS_BOX_RIGHT, STATUS_BOX_BOTTOM, 0);
    textprintf_ex(back_buffer, font, STATUS_TEXT_X, STATUS_LINE_1_Y, STATUS_TEXT_COLOUR, TRANSPARENT_TEXT,
                  STATUS_LINE_1_FORMAT, moves_used);
    textprintf_ex(back_buffer, font, STATUS_TEXT_X, STATUS_LINE_2_Y, STATUS_TEXT_COLOUR, TRANSPARENT_TEXT,
                  STATUS_LINE_2_FORMAT, level, moves_allowed());
    textout_centre_ex(back_buffer, font, CREDITS_TEXT, SCREEN_W / 2, CREDITS_Y, makecol(160, 160, 160),
                      TRANSPARENT_TEXT);
    status_level = level;
    status_moves_used = moves_used;
}

void draw_board()
{
    if (background_image)
        blit(background_image, back_buffer, 0, 0, 0, 0, BOARD_W, BOARD_H);
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            draw_cell(x, y);
    draw_status();
}
