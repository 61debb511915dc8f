#include "board/shape.h"

#include "board/board.h"

static bool is_path_cell(int code)
{
    return code != TILE_EMPTY && !is_fixed_tile(code);
}

// A neighbour off the board counts as empty, so no edge cell ever opens outward.
static int north_filled(int x, int y) { return y > 0 && board[x][y - 1] != TILE_EMPTY; }
static int east_filled(int x, int y) { return x < BOARD_COLS - 1 && board[x + 1][y] != TILE_EMPTY; }
static int south_filled(int x, int y) { return y < BOARD_ROWS - 1 && board[x][y + 1] != TILE_EMPTY; }
static int west_filled(int x, int y) { return x > 0 && board[x - 1][y] != TILE_EMPTY; }

static int neighbour_count(int x, int y)
{
    return north_filled(x, y) + east_filled(x, y) + south_filled(x, y) + west_filled(x, y);
}

// The piece for two or more non-empty neighbours: the one code whose openings
// are exactly those neighbours.
static int piece_for(int n, int e, int s, int w)
{
    switch (n + e + s + w) {
    case 4:
        return TILE_CROSS;
    case 3:
        if (!n) return TILE_TEE_ESW;
        if (!s) return TILE_TEE_NEW;
        if (!e) return TILE_TEE_NSW;
        return TILE_TEE_NES;
    default:
        if (n && s) return TILE_STRAIGHT_NS;
        if (e && w) return TILE_STRAIGHT_EW;
        if (n && e) return TILE_CORNER_NE;
        if (n && w) return TILE_CORNER_NW;
        if (s && w) return TILE_CORNER_SW;
        return TILE_CORNER_SE;
    }
}

// Clears every path cell with at most one non-empty neighbour. Each count is
// taken on the board as the pass has left it so far. Returns 1 if nothing was cleared.
static int prune_pass()
{
    int stable = 1;
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            if (is_path_cell(board[x][y]) && neighbour_count(x, y) <= 1) {
                board[x][y] = TILE_EMPTY;
                stable = 0;
            }
    return stable;
}

// A cell left with one neighbour here lost it to a clear made after it was
// visited in the prune pass; it keeps its code until the next prune clears it.
static void shape_pass()
{
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            if (is_path_cell(board[x][y]) && neighbour_count(x, y) >= 2)
                board[x][y] = piece_for(north_filled(x, y), east_filled(x, y),
                                        south_filled(x, y), west_filled(x, y));
}

int shape_network_counted()
{
    int repetitions = 0;
    int stable = 0;
    while (!stable) {
        stable = prune_pass();
        shape_pass();
        repetitions++;
    }
    return repetitions;
}

void shape_network()
{
    shape_network_counted();
}
