#include <allegro.h>
#include <cstdlib>

#include "board/board.h"
#include "gfx/present.h"
#include "gfx/render.h"
#include "motion/motion.h"
#include "power/power.h"

void (*on_scramble_swap)(int sx, int sy, int tx, int ty) = nullptr;

static int scramble_pace(int sx, int sy, int tx, int ty)
{
    return SCRAMBLE_PACE_POINTS * ((abs(sx - tx) + abs(sy - ty)) / SCRAMBLE_PACE_CELLS + 1);
}

// One random offset from -(reach - 1) to reach - 1: the first draw is added,
// the second subtracted, in that order (the order of the two calls inside one
// expression would be the compiler's to choose).
static int random_offset(int reach)
{
    int offset = rand() % reach;
    offset -= rand() % reach;
    return offset;
}

// Counted swaps first; once they are made, or while F11 is held, every attempt
// waits for a check, and the first check that finds the map unsolved ends it.
static bool scramble_done(int count)
{
    if (count > 0 && !key[KEY_F11])
        return false;
    return check_network() == 0;
}

void scramble_board(int count, int reach)
{
    draw_board();
    present_frame();
    while (!scramble_done(count)) {
        int sx = rand() % BOARD_COLS;
        int sy = rand() % BOARD_ROWS;
        if (board[sx][sy] == TILE_EMPTY || is_fixed_tile(board[sx][sy]))
            continue;
        // All four draws come before any test of the target.
        int tx = sx + random_offset(reach);
        int ty = sy + random_offset(reach);
        if (!on_board(tx, ty) || is_fixed_tile(board[tx][ty]))
            continue;
        count--;
        anim_pace = scramble_pace(sx, sy, tx, ty);
        present_frame();
        if (on_scramble_swap)
            on_scramble_swap(sx, sy, tx, ty);
        swap_cells(sx, sy, tx, ty, true);
        if (!key[KEY_ESC]) {
            draw_board();
            present_frame();
        }
    }
}

// Level 0 makes 4 swaps within 2 cells; every level adds a swap and a cell of reach.
void scramble_for_level(int map_level)
{
    scramble_board(map_level + SCRAMBLE_EXTRA_SWAPS, map_level + SCRAMBLE_EXTRA_REACH);
}
