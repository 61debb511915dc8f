// The player's swap both swap benchmarks time, on Linux (bench/screen) and in
// the browser (bench/web): two neighbouring pieces, a cross and a corner, in
// the top left corner of the map of seed 1.
#pragma once

#include <cstdlib>

#include "board/board.h"
#include "board/mapgen.h"
#include "gfx/present.h"
#include "gfx/render.h"
#include "motion/motion.h"

// Two 65-point slides at pace 1: 21 and 22 pauses of 1 ms.
const int NEIGHBOUR_SWAP_PAUSES_MS = 43;

// The board drawn and shown, the two pieces in place.
inline void set_up_neighbour_swap()
{
    srand(1);
    generate_map();
    board[0][0] = TILE_CROSS;
    board[1][0] = TILE_CORNER_SE;
    draw_board();
    present_frame();
}

// One swap of the two, at the player's pace for neighbours.
inline void swap_neighbours()
{
    anim_step_count = 0;
    anim_pace = 1;
    swap_cells(0, 0, 1, 0, false);
}
