#include <allegro.h>

#include "board/board.h"
#include "gfx/render.h"
#include "motion/motion.h"

// The repaint square reaches 10 pixels around the piece's 64x64 square, so it
// also wipes what the previous point drew, whichever way the piece moves.
const int REPAINT_MARGIN = 10;
const int REPAINT_SIZE = CELL_SIZE + 2 * REPAINT_MARGIN;

void slide_step(BITMAP *, int x, int y, int code)
{
    blit(back_buffer, screen, x - REPAINT_MARGIN, y - REPAINT_MARGIN, x - REPAINT_MARGIN, y - REPAINT_MARGIN,
         REPAINT_SIZE, REPAINT_SIZE);
    draw_sprite(screen, tile_images[code], x, y);
    // The count runs on across slides and swaps: only a pause resets it.
    if (anim_step_count++ > anim_pace) {
        rest(SLIDE_PAUSE_MS);
        anim_step_count = 0;
    }
}

static bool slide_wanted(int code, bool skip_on_esc)
{
    return code != TILE_EMPTY && (!skip_on_esc || !key[KEY_ESC]);
}

static void slide(int code, int from_x, int from_y, int to_x, int to_y)
{
    do_line(back_buffer, from_x * CELL_SIZE, from_y * CELL_SIZE, to_x * CELL_SIZE, to_y * CELL_SIZE, code,
            slide_step);
}

void swap_cells(int x1, int y1, int x2, int y2, bool skip_on_esc)
{
    int a = board[x1][y1];
    int b = board[x2][y2];
    // While a piece slides, the back buffer shows the board without it.
    board[x1][y1] = TILE_EMPTY;
    draw_board();
    if (slide_wanted(a, skip_on_esc))
        slide(a, x1, y1, x2, y2);
    board[x2][y2] = a;
    draw_board();
    if (slide_wanted(b, skip_on_esc))
        slide(b, x2, y2, x1, y1);
    board[x1][y1] = b;
}
