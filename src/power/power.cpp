#include "power/power.h"

#include <allegro.h>
#include <cstdio>

#include "board/board.h"

static const int NODE_MARK_PAUSE_MS = 20;
static const int OVERLAY_PAUSE_MS = 250;
static const int OVERLAY_X = 5, OVERLAY_Y = 5;

void (*on_count_shown)(const char *text) = nullptr;
void (*on_count_gone)() = nullptr;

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

static void mark_node(int x, int y)
{
    powered_nodes++;
    if (help_mode) {
        circlefill(screen, x * CELL_SIZE + CELL_SIZE / 2, y * CELL_SIZE + CELL_SIZE / 2,
                   CELL_SIZE / 2, makecol(255, 255, 0));
        rest(NODE_MARK_PAUSE_MS);
    }
}

// Depth first, north, east, south, west: the order fixes the order of the
// help-mode discs. `powered` is also the visited set, so each cell is entered
// once and the recursion is at most one level per cell of the board.
static void trace_power(int x, int y, int from_x, int from_y)
{
    if (powered[x][y])
        return;
    int cur = board[x][y];
    if (cur == TILE_EMPTY || !may_enter(x, y, from_x, from_y))
        return;
    powered[x][y] = 1;
    if (cur == TILE_NODE)
        mark_node(x, y);
    if (opens_north(cur) && y - 1 >= 0)
        trace_power(x, y - 1, x, y);
    if (opens_east(cur) && x + 1 < BOARD_COLS)
        trace_power(x + 1, y, x, y);
    if (opens_south(cur) && y + 1 < BOARD_ROWS)
        trace_power(x, y + 1, x, y);
    if (opens_west(cur) && x - 1 >= 0)
        trace_power(x - 1, y, x, y);
}

// The game shows nothing else while R is held: the count stays until R is up,
// or until a quit from outside, taken after the current repetition. Its text
// is written only while R is held: the scramble and the map checks call the
// check by the thousand.
static void show_count_while_r_held()
{
    if (!key[KEY_R] || quit_requested)
        return;
    char count[16];
    snprintf(count, sizeof count, "%i of %i", powered_nodes, NODE_COUNT);
    bool shown = false;
    while (key[KEY_R] && !quit_requested) {
        textout_ex(screen, font, count, OVERLAY_X, OVERLAY_Y, makecol(255, 255, 255), -1);
        if (!shown && on_count_shown)
            on_count_shown(count);
        shown = true;
        rest(OVERLAY_PAUSE_MS);
    }
    if (shown && on_count_gone)
        on_count_gone();
}

int check_network()
{
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            powered[x][y] = 0;
    powered_nodes = 0;
    trace_power(generator_x, generator_y, generator_x, generator_y);
    show_count_while_r_held();
    return powered_nodes == NODE_COUNT;
}
