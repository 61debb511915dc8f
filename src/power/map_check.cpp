/*
 * Checks the board in three stages, and the first flaw found ends the check: the layout cell by
 * cell, then the power trace, then a trial reshaping. The order matters, because the trace starts
 * at generator_x, generator_y, which the layout stage has by then matched to the single generator.
 * The stages share the global board; the last one changes it for a moment and restores it, while
 * the trace leaves its marks in powered.
 */
#include <cstring>

#include "board/board.h"
#include "board/shape.h"
#include "power/rules.h"

static bool filled(int x, int y)
{
    return on_board(x, y) && board[x][y] != TILE_EMPTY;
}

static bool on_outer_ring(int x, int y)
{
    return x == 0 || y == 0 || x == BOARD_COLS - 1 || y == BOARD_ROWS - 1;
}

// Any of the eight cells around (x, y) fixed too.
static bool touches_fixed_cell(int x, int y)
{
    // The cell itself is skipped, or every fixed cell would count as touching one.
    for (int dx = -1; dx <= 1; dx++)
        for (int dy = -1; dy <= 1; dy++)
            if ((dx || dy) && filled(x + dx, y + dy) && is_fixed_tile(board[x + dx][y + dy]))
                return true;
    return false;
}

static bool opens_toward_exactly_its_neighbours(int x, int y)
{
    int code = board[x][y];
    // Both directions count: an opening onto an empty cell fails, and so does a closed side beside
    // a filled one. A piece open only east and west passes when just those two neighbours are
    // filled.
    return opens_north(code) == filled(x, y - 1) && opens_east(code) == filled(x + 1, y) &&
           opens_south(code) == filled(x, y + 1) && opens_west(code) == filled(x - 1, y);
}

static const char *cell_flaw(int x, int y)
{
    int code = board[x][y];
    if (code < TILE_EMPTY || code > TILE_CROSS)
        return "a cell holds no tile code";
    if (code == TILE_EMPTY)
        return nullptr;
    if (on_outer_ring(x, y))
        return "the outer ring is not empty";
    if (is_fixed_tile(code))
        return touches_fixed_cell(x, y) ? "two fixed cells touch" : nullptr;
    if (!opens_toward_exactly_its_neighbours(x, y))
        return "a piece does not open exactly toward its non-empty neighbours";
    return nullptr;
}

static const char *layout_flaw()
{
    int generators = 0, nodes = 0;
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++) {
            if (const char *flaw = cell_flaw(x, y))
                return flaw;
            generators += board[x][y] == TILE_GENERATOR;
            nodes += board[x][y] == TILE_NODE;
        }
    if (generators != 1 || nodes != NODE_COUNT)
        return "not one generator and ten nodes";
    if (board[generator_x][generator_y] != TILE_GENERATOR)
        return "generator_x, generator_y do not name the generator";
    return nullptr;
}

static const char *power_flaw()
{
    if (trace_network(nullptr) != NODE_COUNT)
        return "the check does not find every node powered";
    // The trace never marks an empty cell, so a mismatch here is always a filled cell that power
    // did not reach, such as a closed loop of pieces apart from the generator.
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            if (filled(x, y) != (powered[x][y] == 1))
                return "a non-empty cell is not joined to the generator";
    return nullptr;
}

// Shaping is the last step of a new map, so a finished map is its own shape.
// The board is put back as it was either way.
static const char *reshaping_flaw()
{
    static int built[BOARD_COLS][BOARD_ROWS];
    memcpy(built, board, sizeof board);
    shape_network();
    bool changed = memcmp(built, board, sizeof board) != 0;
    memcpy(board, built, sizeof board);
    return changed ? "shaping the finished map changes it" : nullptr;
}

const char *map_flaw()
{
    const char *flaw = layout_flaw();
    if (!flaw)
        flaw = power_flaw();
    if (!flaw)
        flaw = reshaping_flaw();
    return flaw;
}
