/*
 * Holds the storage for the game's shared globals and answers questions about tile codes and the
 * move limit. The four side queries go through one range-checked lookup in a bit table. The move
 * limit is worked out from the level at each call, so it follows a level change at once. Resetting
 * repeats the starting values by hand, so a new plain global needs a line there too.
 */
#include "board/board.h"

#include <cstring>

BITMAP *tile_images[TILE_CODES];
BITMAP *background_image;
BITMAP *back_buffer;
BITMAP *cursor_sprite;
BITMAP *cursor_save;
int help_mode = 0;
int generator_x = 0, generator_y = 0;
int powered_nodes = 0;
int theme = 0;
int level = 0;
int moves_used = 0;
int status_level = -1, status_moves_used = -1;
int node_x[NODE_COUNT], node_y[NODE_COUNT];
int needs_redraw = 0;
int keys_hold_pointer = 0;
int key_pointer_x = 0, key_pointer_y = 0;
int mouse_left_x = 0, mouse_left_y = 0;
int board[BOARD_COLS][BOARD_ROWS];
int powered[BOARD_COLS][BOARD_ROWS];
int anim_step_count = 0;
const int START_ANIM_PACE = 3;
int anim_pace = START_ANIM_PACE;
std::atomic<int> quit_requested{0};

// Openings as one bit per side, indexed by tile code.
enum { N = SIDE_NORTH, E = SIDE_EAST, S = SIDE_SOUTH, W = SIDE_WEST };
// Rows must stay in tile code order, since the code is the index: code 5 gives N | W = 1 | 8 = 9.
static const int OPENINGS[TILE_CODES] = {
    0,              // TILE_EMPTY
    N | E | S | W,  // TILE_GENERATOR
    N | E | S | W,  // TILE_NODE
    E | W,          // TILE_STRAIGHT_EW
    N | S,          // TILE_STRAIGHT_NS
    N | W,          // TILE_CORNER_NW
    S | W,          // TILE_CORNER_SW
    N | E,          // TILE_CORNER_NE
    S | E,          // TILE_CORNER_SE
    N | E | W,      // TILE_TEE_NEW
    N | E | S,      // TILE_TEE_NES
    E | S | W,      // TILE_TEE_ESW
    N | S | W,      // TILE_TEE_NSW
    N | E | S | W,  // TILE_CROSS
};

static bool opens(int code, int side)
{
    // The range tests come first, so -1 or 14 never indexes the table. For code 5, 9 & 8 is
    // non-zero (west open) and 9 & 2 is 0 (east closed).
    return code >= 0 && code < TILE_CODES && (OPENINGS[code] & side) != 0;
}

bool on_board(int x, int y)
{
    return x >= 0 && x < BOARD_COLS && y >= 0 && y < BOARD_ROWS;
}

bool opens_north(int code) { return opens(code, N); }
bool opens_east(int code) { return opens(code, E); }
bool opens_south(int code) { return opens(code, S); }
bool opens_west(int code) { return opens(code, W); }

bool is_fixed_tile(int code)
{
    return code == TILE_GENERATOR || code == TILE_NODE;
}

int moves_allowed()
{
    return moves_allowed_at(level);
}

int moves_allowed_at(int at_level)
{
    return at_level + EXTRA_MOVES;
}

void reset_game_state()
{
    help_mode = 0;
    generator_x = generator_y = 0;
    powered_nodes = 0;
    theme = 0;
    level = 0;
    moves_used = 0;
    status_level = status_moves_used = -1;
    memset(node_x, 0, sizeof node_x);
    memset(node_y, 0, sizeof node_y);
    needs_redraw = 0;
    keys_hold_pointer = 0;
    key_pointer_x = key_pointer_y = 0;
    mouse_left_x = mouse_left_y = 0;
    // Zero bytes make an empty board only because TILE_EMPTY is 0.
    memset(board, 0, sizeof board);
    memset(powered, 0, sizeof powered);
    anim_step_count = 0;
    anim_pace = START_ANIM_PACE;
    quit_requested = 0;
}
