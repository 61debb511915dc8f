#include "power/rules.h"

#include "board/board.h"

// Power crosses only where the source opens toward the cell and the cell opens
// back; the start call (source = cell) is the generator and needs no test.
static int may_enter(int x, int y, int from_x, int from_y)
{
    int cur = board[x][y];
    int src = board[from_x][from_y];
    if (from_x == x && from_y == y)
        return 1;
    if (from_y == y - 1 && opens_south(src) && opens_north(cur))
        return 1;
    if (from_x == x + 1 && opens_west(src) && opens_east(cur))
        return 1;
    if (from_y == y + 1 && opens_north(src) && opens_south(cur))
        return 1;
    if (from_x == x - 1 && opens_east(src) && opens_west(cur))
        return 1;
    return 0;
}

// Depth first, north, east, south, west: the order fixes the order in which
// the nodes are reached. `powered` is also the visited set, so each cell is
// entered once and the recursion is at most one level per cell of the board.
static void trace_from(int x, int y, int from_x, int from_y, void (*on_node)(int x, int y))
{
    if (powered[x][y])
        return;
    int cur = board[x][y];
    if (cur == TILE_EMPTY || !may_enter(x, y, from_x, from_y))
        return;
    powered[x][y] = 1;
    if (cur == TILE_NODE) {
        powered_nodes++;
        if (on_node)
            on_node(x, y);
    }
    if (opens_north(cur) && y - 1 >= 0)
        trace_from(x, y - 1, x, y, on_node);
    if (opens_east(cur) && x + 1 < BOARD_COLS)
        trace_from(x + 1, y, x, y, on_node);
    if (opens_south(cur) && y + 1 < BOARD_ROWS)
        trace_from(x, y + 1, x, y, on_node);
    if (opens_west(cur) && x - 1 >= 0)
        trace_from(x - 1, y, x, y, on_node);
}

int trace_network(void (*on_node)(int x, int y))
{
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            powered[x][y] = 0;
    powered_nodes = 0;
    trace_from(generator_x, generator_y, generator_x, generator_y, on_node);
    return powered_nodes;
}
