#include "power/power.h"

#include <allegro.h>
#include <cstdio>

#include "board/board.h"

static const int NODE_MARK_PAUSE_MS = 20;
static const int OVERLAY_PAUSE_MS = 250;
static const int OVERLAY_X = 5, OVERLAY_Y = 5;

void (*on_count_shown)(const char *text) = nullptr;
void (*on_count_gone)() = nullptr;

// In help mode each node gets its disc as the trace reaches it.
static void mark_node(int x, int y)
{
    circlefill(screen, x * CELL_SIZE + CELL_SIZE / 2, y * CELL_SIZE + CELL_SIZE / 2, CELL_SIZE / 2,
               makecol(255, 255, 0));
    rest(NODE_MARK_PAUSE_MS);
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
    trace_network(help_mode ? mark_node : nullptr);
    show_count_while_r_held();
    return powered_nodes == NODE_COUNT;
}
