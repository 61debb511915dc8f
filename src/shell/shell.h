// The game shell: start-up, the main loop and shutdown.
#pragma once

// The main loop's own flags, kept beside game_state and shared with the player's input.
extern int new_map_requested;  // build a new map at the top of the next pass
extern int cell_selected;      // a first cell awaits the second click
extern int selected_x, selected_y;  // that cell, while cell_selected is 1

// Starts the library, the screen, the keyboard and the mouse and creates the
// bitmaps that live for the whole run. Ends the program with status 1 (and a
// message) when the game cannot run here.
void start_up();

// Loads the tile set of `theme`, then builds a fresh map seeded from the clock
// in seconds: two calls within the same second build the same board. A theme
// that cannot be used ends the game with a message box naming the picture.
void new_map();

// One pass of the main loop. Returns 0 when ESC ends the game, else 1.
int run_pass();

// Releases everything start_up and the passes acquired.
void shut_down();

// The whole game: start-up, passes until ESC, shutdown. Returns the exit status.
int run_game();
