#include "board/mapgen.h"

#include <cstdlib>
#include <ctime>

#include "board/board.h"
#include "board/shape.h"

// Until shaping, a path cell holds only this mark; its piece is chosen later
// from which of its neighbours are non-empty.
static const int RAW_PATH = TILE_STRAIGHT_EW;

// The generator and the nodes stay off the outermost ring of cells.
static const int INNER_COLS = BOARD_COLS - 2;  // 14: columns 1..14
static const int INNER_ROWS = BOARD_ROWS - 2;  // 9: rows 1..9

// Heads is the lowest bit of one draw set.
static int coin()
{
    return rand() & 1;
}

static void clear_board()
{
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            board[x][y] = TILE_EMPTY;
}

static void place_generator()
{
    generator_x = rand() % INNER_COLS + 1;  // the column is drawn before the row
    generator_y = rand() % INNER_ROWS + 1;
    board[generator_x][generator_y] = TILE_GENERATOR;
}

static int filled_cells(int x0, int y0, int w, int h)
{
    int filled = 0;
    for (int x = x0; x < x0 + w; x++)
        for (int y = y0; y < y0 + h; y++)
            filled += board[x][y] != TILE_EMPTY;
    return filled;
}

// A node goes at the centre of a free 3x3 block, so it touches no earlier node
// nor the generator, diagonals included. At most ten placed cells each rule out
// at most 9 of the 126 centres, so a free one always exists and the retries end.
static void place_nodes()
{
    for (int i = 0; i < NODE_COUNT; i++) {
        int corner_x, corner_y;
        do {
            corner_x = rand() % INNER_COLS;
            corner_y = rand() % INNER_ROWS;
        } while (filled_cells(corner_x, corner_y, 3, 3) != 0);
        node_x[i] = corner_x + 1;
        node_y[i] = corner_y + 1;
        board[node_x[i]][node_y[i]] = TILE_NODE;
    }
}

// One step of a walker at (x, y). Returns 1 when the walker stops.
//
// Every move brings the walker one cell closer to the generator, so it never
// enters a cell twice: a mark it finds right after moving was left by an earlier
// walker, and it stops there. After a stay it finds its own mark again, which
// `walker_moved` = 0 tells apart. On a node the mark test is skipped, which is
// why the flag carried over from the previous walker never matters.
static int walker_step(int &x, int &y, int &walker_moved)
{
    if (x == generator_x && y == generator_y)
        return 1;
    int code = board[x][y];
    if (!is_fixed_tile(code)) {
        if (code == RAW_PATH && walker_moved)
            return 1;
        board[x][y] = RAW_PATH;
    }
    // A coin is drawn only when the comparison before it holds, and the two
    // sideways tests exclude each other: at most two draws a step. South needs no coin.
    walker_moved = 1;
    if (generator_x < x && coin())
        x--;
    else if (generator_x > x && coin())
        x++;
    else if (generator_y < y && coin())
        y--;
    else if (generator_y > y)
        y++;
    else
        walker_moved = 0;
    return 0;
}

void carve_paths()
{
    int walker_moved = 0;
    for (int i = 0; i < NODE_COUNT; i++)
        while (!walker_step(node_x[i], node_y[i], walker_moved)) {
        }
}

// Where the block is solid, the cleared middle cell's three neighbours inside
// the block stay joined through the block's other row, and its fourth neighbour
// is empty: a clear never separates two non-empty cells.
static void thin_wide_block(int x, int y)
{
    if (filled_cells(x, y, 3, 2) != 6)
        return;
    // The coin is drawn whenever the upper middle cell is a path cell, before the other tests.
    if (board[x + 1][y] == RAW_PATH && coin() && y > 0 && board[x + 1][y - 1] == TILE_EMPTY) {
        board[x + 1][y] = TILE_EMPTY;
        return;
    }
    if (board[x + 1][y + 1] == RAW_PATH && y + 2 < BOARD_ROWS && board[x + 1][y + 2] == TILE_EMPTY)
        board[x + 1][y + 1] = TILE_EMPTY;
}

// The wide block turned a quarter: left for upper, right for lower.
static void thin_tall_block(int x, int y)
{
    if (filled_cells(x, y, 2, 3) != 6)
        return;
    if (board[x][y + 1] == RAW_PATH && coin() && x > 0 && board[x - 1][y + 1] == TILE_EMPTY) {
        board[x][y + 1] = TILE_EMPTY;
        return;
    }
    if (board[x + 1][y + 1] == RAW_PATH && x + 2 < BOARD_COLS && board[x + 2][y + 1] == TILE_EMPTY)
        board[x + 1][y + 1] = TILE_EMPTY;
}

void thin_thick_blocks()
{
    for (int x = 0; x + 2 < BOARD_COLS; x++)
        for (int y = 0; y + 1 < BOARD_ROWS; y++)
            thin_wide_block(x, y);
    for (int x = 0; x + 1 < BOARD_COLS; x++)
        for (int y = 0; y + 2 < BOARD_ROWS; y++)
            thin_tall_block(x, y);
}

void generate_raw_map()
{
    clear_board();
    place_generator();
    place_nodes();
    carve_paths();
    thin_thick_blocks();
}

void generate_map()
{
    generate_raw_map();
    shape_network();
}

void generate_map_from_clock()
{
    srand(time(nullptr));
    generate_map();
}
