// The player's side of the game: command keys, clicks and swaps, move
// counting, the win and loss sequences and the level. Called by the main loop.
#pragma once

const int LEVEL_STEP = 4;          // F1 and F2 move the level by this much
const int DISMISS_MIN_MS = 500;    // a win or loss message stays at least this long
const int DISMISS_MAX_PAUSES = 1500;  // then goes by itself after this many 1 ms pauses

// F1, F2, SPACE and F3, each acting once after its release.
void handle_command_keys();

// "BETTER LUCK NEXT TIME!", then a level down and a new map.
void run_loss_sequence();

// "YOU ARE A WINNER!" over the highlighted board, then a level up and a new map.
void run_win_sequence();

// The black and white box around the selected cell, in the back buffer.
void draw_selection_box();

// A mouse button is down: acts on its release at the pointer's cell, selecting
// a cell or swapping the selected one with it.
void handle_click();

// Enter, Return or the keypad's Enter is down: acts on its release as a
// click does, at the pointer's cell.
void handle_enter();

// The arrow keys, each acting once after its release: the pointer moves to
// the centre of the next cell that way, and the keys hold it until the mouse
// moves. The system's own pointer stays where the mouse left it.
void handle_pointer_keys();

// Where an arrow key's step (dx, dy, each -1, 0 or 1) takes the pointer from
// (x, y): the centre of the next cell that way from the cell it is in,
// staying at the board's edge; from off the board (the status strip), the
// centre of the nearest cell.
void pointer_step_target(int x, int y, int dx, int dy, int *to_x, int *to_y);
