#include "shell/input.h"

#include <allegro.h>
#include <cstdlib>
#include <functional>

#include "board/board.h"
#include "gfx/present.h"
#include "gfx/render.h"
#include "motion/motion.h"
#include "shell/edge.h"
#include "shell/shell.h"

// Keys and buttons act on release. These waits re-read the input the library
// keeps up to date, with no pause and no drawing: the screen stands still.
// Each look yields to the library (a rest of no time), which the desktop's
// input threads do not need, but a system whose input arrives only between
// the game's steps, as a browser's does, delivers it there.
// A quit from outside ends them at once; the key or button never came up, so
// it acts on nothing. Each returns whether it saw the release.
// Waits while `held` says the input is down; false when a quit request
// comes first.
static bool wait_for_release(const std::function<bool()> &held)
{
    while (held()) {
        if (quit_requested)
            return false;
        rest(0);
    }
    return true;
}

static bool wait_for_buttons_release()
{
    return wait_for_release([] { return mouse_b != 0; });
}

static bool key_released(int k)
{
    if (!key[k])
        return false;
    return wait_for_release([k] { return key[k] != 0; });
}

static bool enter_down()
{
    return key[KEY_ENTER] || key[KEY_ENTER_PAD];
}

void handle_command_keys()
{
    if (key_released(KEY_F1)) {
        level = level - LEVEL_STEP < 0 ? 0 : level - LEVEL_STEP;
        new_map_requested = 1;
    }
    if (key_released(KEY_F2)) {
        level = level + LEVEL_STEP > MAX_LEVEL ? MAX_LEVEL : level + LEVEL_STEP;
        new_map_requested = 1;
    }
    if (key_released(KEY_SPACE))
        new_map_requested = 1;
    if (key_released(KEY_F3)) {
        help_mode = !help_mode;
        needs_redraw = 1;
    }
}

// The message stays half a second whatever the player does; then a click,
// SPACE or Enter ends it once released, so the press is used up and acts on
// nothing else. A quit from outside ends the wait after the half second.
static bool dismissing()
{
    return mouse_b || key[KEY_SPACE] || enter_down();
}

static void wait_for_dismissal()
{
    rest(DISMISS_MIN_MS);
    for (int i = 0; i < DISMISS_MAX_PAUSES && !quit_requested; i++) {
        if (dismissing()) {
            while (dismissing() && !quit_requested)
                rest(0);
            return;
        }
        rest(1);
    }
}

// The box over the board until the message is dismissed or goes; the edge
// hears of both, for a system that says the message again in its own way.
static void show_message(const char *text, int box_colour, int text_colour)
{
    show_message_box(text, box_colour, text_colour);
    edge_message_shown(text);
    wait_for_dismissal();
    edge_message_gone();
}

void run_loss_sequence()
{
    draw_board();
    present_frame();
    show_message("BETTER LUCK NEXT TIME!", 0, makecol(255, 0, 0));
    if (level > 0)
        level--;
    new_map_requested = 1;
    needs_redraw = 1;
}

void run_win_sequence()
{
    // The winning board always shows its powered cells; the player's own
    // help-mode setting is the same afterwards.
    int players_help_mode = help_mode;
    help_mode = 1;
    draw_board();
    help_mode = players_help_mode;
    present_frame();
    show_message("YOU ARE A WINNER!", makecol(255, 255, 0), 0);
    if (level < MAX_LEVEL)
        level++;
    new_map_requested = 1;
}

void draw_selection_box()
{
    int px = selected_x * CELL_SIZE, py = selected_y * CELL_SIZE;
    int black = makecol(0, 0, 0), white = makecol(255, 255, 255);
    rect(back_buffer, px, py, px + CELL_SIZE, py + CELL_SIZE, black);
    rect(back_buffer, px + 1, py + 1, px + CELL_SIZE - 1, py + CELL_SIZE - 1, white);
    rect(back_buffer, px + 2, py + 2, px + CELL_SIZE - 2, py + CELL_SIZE - 2, black);
}

// A cell the player may select or target: on the board, and neither the
// generator nor a node. Empty cells count.
static bool movable_cell(int x, int y)
{
    return on_board(x, y) && !is_fixed_tile(board[x][y]);
}

static void swap_selected_with(int target_x, int target_y)
{
    bool same_cell = target_x == selected_x && target_y == selected_y;
    bool both_empty = board[selected_x][selected_y] == TILE_EMPTY && board[target_x][target_y] == TILE_EMPTY;
    if (!same_cell && !both_empty)
        moves_used++;
    anim_pace = (abs(selected_x - target_x) + abs(selected_y - target_y)) / PLAYER_PACE_CELLS + 1;
    present_frame();
    cell_selected = 0;
    swap_cells(selected_x, selected_y, target_x, target_y, false);
}

// A click's or Enter's act at the pointer's cell.
static void act_at_pointer()
{
    // The pointer never lies left of or above the screen; should it ever, it
    // is off the board rather than in column or row 0.
    int x = pointer_x(), y = pointer_y();
    int column = x >= 0 ? x / CELL_SIZE : -1;
    int row = y >= 0 ? y / CELL_SIZE : -1;
    if (movable_cell(column, row)) {
        if (!cell_selected) {
            selected_x = column;
            selected_y = row;
            cell_selected = 1;
        } else {
            swap_selected_with(column, row);
        }
    }
    needs_redraw = 1;
}

void handle_click()
{
    if (!wait_for_buttons_release()) {
        needs_redraw = 1;
        return;
    }
    follow_mouse();
    act_at_pointer();
}

void handle_enter()
{
    if (!enter_down())
        return;
    if (!wait_for_release(enter_down)) {
        needs_redraw = 1;
        return;
    }
    act_at_pointer();
}

static int clamped(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

void pointer_step_target(int x, int y, int dx, int dy, int *to_x, int *to_y)
{
    bool on_board = x >= 0 && x < BOARD_W && y >= 0 && y < BOARD_H;
    int column = clamped(x >= 0 ? x / CELL_SIZE : 0, 0, BOARD_COLS - 1);
    int row = clamped(y >= 0 ? y / CELL_SIZE : 0, 0, BOARD_ROWS - 1);
    if (on_board) {
        column = clamped(column + dx, 0, BOARD_COLS - 1);
        row = clamped(row + dy, 0, BOARD_ROWS - 1);
    }
    *to_x = column * CELL_SIZE + CELL_SIZE / 2;
    *to_y = row * CELL_SIZE + CELL_SIZE / 2;
}

// The keys take the pointer from the mouse where it is, and hold it until
// the mouse moves from there.
static void step_pointer(int dx, int dy)
{
    follow_mouse();
    int x, y;
    pointer_step_target(pointer_x(), pointer_y(), dx, dy, &x, &y);
    if (!keys_hold_pointer) {
        mouse_left_x = mouse_x;
        mouse_left_y = mouse_y;
        keys_hold_pointer = 1;
    }
    key_pointer_x = x;
    key_pointer_y = y;
}

void handle_pointer_keys()
{
    if (key_released(KEY_LEFT))
        step_pointer(-1, 0);
    if (key_released(KEY_RIGHT))
        step_pointer(1, 0);
    if (key_released(KEY_UP))
        step_pointer(0, -1);
    if (key_released(KEY_DOWN))
        step_pointer(0, 1);
}
