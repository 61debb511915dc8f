// The board model: geometry, tile codes, their openings, and game_state,
// the one set of globals that every part of the game reads and writes.
#pragma once

#include <atomic>

struct BITMAP;

// Board geometry.
const int BOARD_COLS = 16;  // columns x = 0..15, left to right
const int BOARD_ROWS = 11;  // rows y = 0..10, top to bottom
const int CELL_SIZE = 64;   // pixels per cell side
const int NODE_COUNT = 10;  // nodes on every map
const int MAX_LEVEL = 50;   // highest level
const int BOARD_W = BOARD_COLS * CELL_SIZE;  // 1024: the board's pixel width
const int BOARD_H = BOARD_ROWS * CELL_SIZE;  // 704: the status strip starts below
// The screen the game draws: the board, and the status strip below it.
const int GAME_SCREEN_W = BOARD_W, GAME_SCREEN_H = 768;
const int COLOUR_DEPTH = 16;  // bits a pixel, on every platform

// Whether cell (x, y) lies on the board.
bool on_board(int x, int y);

// Tile codes: what a cell holds. The numbering is fixed; the picture table,
// the shape choice and the opening sets are all keyed by it.
const int TILE_EMPTY = 0;
const int TILE_GENERATOR = 1;    // fixed, opens N E S W
const int TILE_NODE = 2;         // fixed, opens N E S W
const int TILE_STRAIGHT_EW = 3;  // also the raw path mark during generation
const int TILE_STRAIGHT_NS = 4;
const int TILE_CORNER_NW = 5;
const int TILE_CORNER_SW = 6;
const int TILE_CORNER_NE = 7;
const int TILE_CORNER_SE = 8;
const int TILE_TEE_NEW = 9;
const int TILE_TEE_NES = 10;
const int TILE_TEE_ESW = 11;
const int TILE_TEE_NSW = 12;
const int TILE_CROSS = 13;
const int TILE_CODES = 14;

// A cell's sides as bits, in which the openings' sets are written (the
// board's tile codes, and the art program's pictures).
const int SIDE_NORTH = 1, SIDE_EAST = 2, SIDE_SOUTH = 4, SIDE_WEST = 8;

// Openings of a tile code; false for TILE_EMPTY and for any value outside 1..13.
bool opens_north(int code);
bool opens_east(int code);
bool opens_south(int code);
bool opens_west(int code);

const int EXTRA_MOVES = 6;  // a map allows level + EXTRA_MOVES moves

// Moves the player may make on the current map, and on a map at `at_level`.
int moves_allowed();
int moves_allowed_at(int at_level);

// The generator and the nodes never move; every other code, empty included, can be swapped.
bool is_fixed_tile(int code);

// ---- game_state -----------------------------------------------------------
// Every field is a plain global with static lifetime, shared by the whole game.
extern BITMAP *tile_images[TILE_CODES];  // current tile set by code; [0] is grass (tile set load)
extern BITMAP *background_image;  // whole-board floor, or null when the theme has none (tile set load)
extern BITMAP *back_buffer;       // screen-sized off-screen picture of board and status (start-up)
extern BITMAP *cursor_sprite;     // 64x64 cursor picture (start-up)
extern BITMAP *cursor_save;       // 64x64 save-under for the cursor (start-up)
extern int help_mode;             // 1 while help mode is on; toggled by F3
extern int generator_x, generator_y;  // the generator's cell (map generation)
extern int powered_nodes;         // nodes reached by the last connectivity check
extern int theme;                 // tile set of the next map: 0 cpu, 1 dino, 2 earth
extern int level;                 // current level, 0..MAX_LEVEL
extern int moves_used;            // moves counted on the current map
// The level and the moves used that the status lines were last drawn with,
// -1 before the first drawing: the status lines show them from the next
// frame on, while `level` may already be the next map's (the browser's page
// says what the status lines show).
extern int status_level, status_moves_used;
extern int node_x[NODE_COUNT], node_y[NODE_COUNT];  // node cells, then walker positions (map generation)
extern int needs_redraw;          // the main loop must check and redraw on its next pass
// The game's pointer, where the cursor is drawn and a click or Enter acts:
// the mouse's place, or where the arrow keys put it while they hold it
// (from a key's move until the mouse moves).
extern int keys_hold_pointer;                  // 1 while the arrow keys place the pointer
extern int key_pointer_x, key_pointer_y;       // the pointer then: a cell's centre
extern int mouse_left_x, mouse_left_y;         // the mouse's place when the keys took the pointer
extern int board[BOARD_COLS][BOARD_ROWS];    // tile code of every cell, [x][y]
extern int powered[BOARD_COLS][BOARD_ROWS];  // 1 for every cell the last check reached
extern int anim_step_count;       // slide points drawn since the last 1 ms pause
extern int anim_pace;             // a slide pauses once every anim_pace + 2 points
// A quit asked for from outside the game: the system (SIGTERM, SIGINT,
// SIGHUP), the window's close button, or a display that refused the game.
// Set from a signal handler and from the library's input thread, so it must
// be a lock-free atomic; the main loop and every wait for input read it.
extern std::atomic<int> quit_requested;
static_assert(std::atomic<int>::is_always_lock_free, "quit_requested is set from a signal handler");

// Puts every plain field of game_state back to its value when the program
// starts: the board and its checks cleared, level 0, no moves, no redraw, no
// quit asked for. The bitmap handles are left alone: start-up and the tile
// set own them and release them themselves. For the map lab and the tests,
// which run many games in one process.
void reset_game_state();
