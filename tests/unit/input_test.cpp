// The player's side: command keys, clicks, moves, the win and loss sequences
// and a whole pass of the main loop, with the input state set by the test.
#include <allegro.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "board/board.h"
#include "board/mapgen.h"
#include "gfx/present.h"
#include "headless/headless.h"
#include "in_process.h"
#include "power/power.h"
#include "shell/input.h"
#include "shell/shell.h"

// The game waits for a key or button to come up by re-reading it; here
// nothing in the background releases it, so a thread does, a little later.
static std::thread release_later(volatile char *held, int ms = 20)
{
    return std::thread([held, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        *held = 0;
    });
}

class Player : public HeadlessGame {
protected:
    // A click whose button has just come up at (x, y).
    void click_at(int x, int y)
    {
        mouse_x = x;
        mouse_y = y;
        mouse_b = 0;
        handle_click();
    }

    void click_cell(int column, int row) { click_at(column * 64 + 32, row * 64 + 32); }

    void press(int k)
    {
        key[k] = 1;
        std::thread releaser = release_later(&key[k]);
        handle_command_keys();
        releaser.join();
    }
};

// ---- command keys -------------------------------------------------------------------------

TEST_F(Player, LevelKeysStepWithinBoundsAndAskForANewMap)
{
    struct { int k, level_before, level_after; } cases[] = {
        {KEY_F1, 10, 10 - LEVEL_STEP}, {KEY_F1, LEVEL_STEP - 2, 0}, {KEY_F1, 0, 0},
        {KEY_F2, 10, 10 + LEVEL_STEP}, {KEY_F2, MAX_LEVEL - 2, MAX_LEVEL}, {KEY_F2, MAX_LEVEL, MAX_LEVEL},
    };
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.k << " at level " << c.level_before);
        level = c.level_before;
        new_map_requested = 0;
        press(c.k);
        EXPECT_EQ(level, c.level_after);
        EXPECT_EQ(new_map_requested, 1);
    }
}

TEST_F(Player, SpaceAsksForANewMapAndF3TogglesHelpMode)
{
    moves_used = 3;
    press(KEY_SPACE);
    EXPECT_EQ(new_map_requested, 1);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(moves_used, 3);  // reset by the new map itself, not by the key

    new_map_requested = 0;
    needs_redraw = 0;
    press(KEY_F3);
    EXPECT_EQ(help_mode, 1);
    EXPECT_EQ(needs_redraw, 1);
    EXPECT_EQ(new_map_requested, 0);
    press(KEY_F3);
    EXPECT_EQ(help_mode, 0);
}

TEST_F(Player, AHeldKeyActsOnlyOnceItIsReleased)
{
    key[KEY_F2] = 1;
    std::atomic<int> level_while_held{-1};
    std::thread watcher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        level_while_held = level;
        key[KEY_F2] = 0;
    });
    handle_command_keys();
    watcher.join();
    EXPECT_EQ(level_while_held, 0);
    EXPECT_EQ(level, LEVEL_STEP);
    // Released, it does nothing more.
    handle_command_keys();
    EXPECT_EQ(level, LEVEL_STEP);
}

// ---- the keyboard's pointer -------------------------------------------------------------

TEST(PointerKeys, EachStepLeadsToTheCentreOfTheNextCellAndStopsAtTheEdge)
{
    const int C = 32;  // a cell's centre, from its corner
    struct { const char *from; int x, y, dx, dy, to_x, to_y; } cases[] = {
        {"a cell's centre, right", 5 * 64 + C, 5 * 64 + C, 1, 0, 6 * 64 + C, 5 * 64 + C},
        {"a cell's centre, left", 5 * 64 + C, 5 * 64 + C, -1, 0, 4 * 64 + C, 5 * 64 + C},
        {"a cell's centre, up", 5 * 64 + C, 5 * 64 + C, 0, -1, 5 * 64 + C, 4 * 64 + C},
        {"a cell's centre, down", 5 * 64 + C, 5 * 64 + C, 0, 1, 5 * 64 + C, 6 * 64 + C},
        {"a cell's corner pixel, right", 5 * 64, 5 * 64 + 63, 1, 0, 6 * 64 + C, 5 * 64 + C},
        {"the left edge, left", 0 * 64 + 3, 2 * 64 + C, -1, 0, 0 * 64 + C, 2 * 64 + C},
        {"the right edge, right", 15 * 64 + 63, 2 * 64 + C, 1, 0, 15 * 64 + C, 2 * 64 + C},
        {"the top edge, up", 7 * 64 + C, 0, 0, -1, 7 * 64 + C, 0 * 64 + C},
        {"the bottom row, down", 7 * 64 + C, 10 * 64 + 63, 0, 1, 7 * 64 + C, 10 * 64 + C},
        {"the status strip, up", 7 * 64 + 10, 730, 0, -1, 7 * 64 + C, 10 * 64 + C},
        {"the status strip, right", 7 * 64 + 10, 704, 1, 0, 7 * 64 + C, 10 * 64 + C},
        {"right of a wider screen's board", 1200, 3 * 64 + C, -1, 0, 15 * 64 + C, 3 * 64 + C},
        {"the screen's last pixel, left", 1279, 1023, -1, 0, 15 * 64 + C, 10 * 64 + C},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.from);
        int x = -1, y = -1;
        pointer_step_target(c.x, c.y, c.dx, c.dy, &x, &y);
        EXPECT_EQ(x, c.to_x);
        EXPECT_EQ(y, c.to_y);
    }
}

class KeyPlayer : public Player {
protected:
    // An arrow key or Enter that has just been let go of, after a while held.
    void press_pointer_key(int k)
    {
        key[k] = 1;
        std::thread releaser = release_later(&key[k]);
        if (k == KEY_ENTER || k == KEY_ENTER_PAD)
            handle_enter();
        else
            handle_pointer_keys();
        releaser.join();
    }
};

TEST_F(KeyPlayer, ArrowsAndEnterSelectAndSwapAsTheMouseDoes)
{
    set_board({"G┼┤o"});
    mouse_x = 1 * 64 + 5;  // the mouse rests over the cross
    mouse_y = 5;
    press_pointer_key(KEY_ENTER);
    EXPECT_EQ(cell_selected, 1) << "Enter acts at the mouse's cell before any arrow";
    EXPECT_EQ(selected_x, 1);
    press_pointer_key(KEY_RIGHT);
    EXPECT_EQ(keys_hold_pointer, 1);
    EXPECT_EQ(pointer_x(), 2 * 64 + 32);
    EXPECT_EQ(pointer_y(), 32);
    EXPECT_EQ(cell_selected, 1) << "an arrow only moves the pointer";
    press_pointer_key(KEY_ENTER_PAD);
    EXPECT_EQ(cell_selected, 0);
    EXPECT_EQ(moves_used, 1);
    EXPECT_EQ(anim_pace, 1);
    EXPECT_EQ(top_left_rows({"G┤┼o"}), (std::vector<std::string>{"G┤┼o"}));

    // The same cell twice cancels, and counts nothing.
    press_pointer_key(KEY_ENTER);
    press_pointer_key(KEY_ENTER);
    EXPECT_EQ(cell_selected, 0);
    EXPECT_EQ(moves_used, 1);
}

// The keys' cursor sits square on its cell and would hide the cell's
// selection box: a pass draws the box over it. The mouse's frames stay as
// they were, the cursor's frame over the box.
TEST_F(KeyPlayer, TheSelectionBoxShowsOverTheKeysCursorAlone)
{
    const int black = makecol(0, 0, 0), white = makecol(255, 255, 255);
    const int px = 2 * 64, py = 0;  // the selected cell's corner
    struct { bool keys; int ring_colour; } cases[] = {{true, white}, {false, black}};
    for (auto c : cases) {
        SCOPED_TRACE(c.keys ? "the keys' cursor" : "the mouse's cursor");
        set_board({"G┼┤o"});
        cell_selected = 0;
        mouse_x = 2 * 64 + 32;  // the cell's centre, where the keys would put it
        mouse_y = 32;
        if (c.keys) {
            press_pointer_key(KEY_LEFT);
            press_pointer_key(KEY_RIGHT);
            ASSERT_EQ(keys_hold_pointer, 1);
            press_pointer_key(KEY_ENTER);
        } else {
            click_at(mouse_x, mouse_y);
        }
        ASSERT_EQ(cell_selected, 1);
        ASSERT_EQ(pointer_x(), 2 * 64 + 32);
        needs_redraw = 1;
        ASSERT_EQ(run_pass(), 1);
        EXPECT_EQ(getpixel(screen, px + 1, py + 30), c.ring_colour);  // the box's white ring, or the cursor's frame
        EXPECT_EQ(getpixel(screen, px + 32, py + 32), black);           // the cursor's centre dot, either way
        mouse_x = mouse_y = 0;
        keys_hold_pointer = 0;
    }
}

TEST_F(KeyPlayer, TheKeysHoldThePointerUntilTheMouseMoves)
{
    set_board({"G┼┤o"});
    mouse_x = 3 * 64 + 20;
    mouse_y = 3 * 64 + 20;
    press_pointer_key(KEY_DOWN);
    press_pointer_key(KEY_LEFT);
    EXPECT_EQ(pointer_x(), 2 * 64 + 32);
    EXPECT_EQ(pointer_y(), 4 * 64 + 32);
    // A click with the mouse where it was acts where the cursor shows.
    click_at(mouse_x, mouse_y);
    EXPECT_EQ(cell_selected, 1);
    EXPECT_EQ(selected_x, 2);
    EXPECT_EQ(selected_y, 4);
    // Moved, the mouse has the pointer back.
    mouse_x += 1;
    follow_mouse();
    EXPECT_EQ(keys_hold_pointer, 0);
    EXPECT_EQ(pointer_x(), mouse_x);
    EXPECT_EQ(pointer_y(), mouse_y);
    // The next arrow starts from the mouse's cell.
    press_pointer_key(KEY_UP);
    EXPECT_EQ(pointer_x(), 3 * 64 + 32);
    EXPECT_EQ(pointer_y(), 2 * 64 + 32);
}

// ---- clicks ---------------------------------------------------------------------------------

TEST_F(Player, FirstClickSelectsAnyMovableCellEmptyIncluded)
{
    set_board({"G┼.o"});
    struct { int x, y; int selected; } cases[] = {
        {1 * 64 + 5, 5, 1},     // a piece
        {2 * 64 + 63, 63, 1},   // an empty cell, at its last pixel
        {5, 5, 0},              // the generator
        {3 * 64 + 30, 30, 0},   // a node
        {500, 704, 0},          // the status area
        {500, 767, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        cell_selected = 0;
        needs_redraw = 0;
        click_at(c.x, c.y);
        EXPECT_EQ(cell_selected, c.selected);
        EXPECT_EQ(needs_redraw, 1);
        if (c.selected) {
            EXPECT_EQ(selected_x, c.x / 64);
            EXPECT_EQ(selected_y, c.y / 64);
        }
    }
}

TEST_F(Player, SecondClickSwapsCountsAndSetsThePace)
{
    struct click_case {
        const char *name;
        int sx, sy, tx, ty;
        int moves_counted, pace;
    };
    click_case cases[] = {
        {"two neighbouring pieces", 1, 0, 2, 0, 1, 1},
        {"a piece and an empty cell", 1, 0, 1, 2, 1, 2},
        {"an empty cell and a piece", 0, 3, 2, 0, 1, 3},
        {"two empty cells", 0, 3, 15, 10, 0, 12},
        {"the selected cell itself", 1, 0, 1, 0, 0, 1},
        {"opposite corners", 0, 10, 15, 0, 0, 13},
    };
    for (const click_case &c : cases) {
        SCOPED_TRACE(c.name);
        set_board({"G┼┤o"});
        int source = board[c.sx][c.sy], target = board[c.tx][c.ty];
        moves_used = 2;
        click_cell(c.sx, c.sy);
        click_cell(c.tx, c.ty);
        EXPECT_EQ(cell_selected, 0);
        EXPECT_EQ(moves_used, 2 + c.moves_counted);
        EXPECT_EQ(anim_pace, c.pace);
        EXPECT_EQ(board[c.tx][c.ty], source);
        EXPECT_EQ(board[c.sx][c.sy], target);
    }
}

TEST_F(Player, FixedCellsAndTheStatusAreaKeepTheSelection)
{
    set_board({"G┼.o"});
    click_cell(1, 0);
    ASSERT_EQ(cell_selected, 1);
    for (auto p : {std::pair{10, 10}, {3 * 64 + 10, 10}, {200, 720}}) {
        click_at(p.first, p.second);
        EXPECT_EQ(cell_selected, 1);
        EXPECT_EQ(selected_x, 1);
        EXPECT_EQ(moves_used, 0);
    }
    EXPECT_EQ(top_left_rows({"G┼.o"}), (std::vector<std::string>{"G┼.o"}));
}

TEST_F(Player, TheClickActsWhereTheButtonComesUp)
{
    set_board({"G┼.o"});
    mouse_x = 1 * 64 + 10;  // pressed over the piece ...
    mouse_y = 10;
    mouse_b = 1;
    std::thread mover([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mouse_x = 2 * 64 + 10;  // ... released over the empty cell
        mouse_b = 0;
    });
    handle_click();
    mover.join();
    EXPECT_EQ(cell_selected, 1);
    EXPECT_EQ(selected_x, 2);
}

TEST_F(Player, SelectionBoxIsThreeOutlinesAroundTheCell)
{
    selected_x = 3;
    selected_y = 2;
    clear_to_color(back_buffer, makecol(0, 0, 255));
    draw_selection_box();
    const int black = makecol(0, 0, 0), white = makecol(255, 255, 255), blue = makecol(0, 0, 255);
    int px = 192, py = 128;
    EXPECT_EQ(getpixel(back_buffer, px, py), black);
    EXPECT_EQ(getpixel(back_buffer, px + 64, py + 64), black);  // one pixel past the cell
    EXPECT_EQ(getpixel(back_buffer, px + 1, py + 30), white);
    EXPECT_EQ(getpixel(back_buffer, px + 63, py + 30), white);
    EXPECT_EQ(getpixel(back_buffer, px + 2, py + 30), black);
    EXPECT_EQ(getpixel(back_buffer, px + 62, py + 30), black);
    EXPECT_EQ(getpixel(back_buffer, px + 3, py + 30), blue);
    EXPECT_EQ(getpixel(back_buffer, px + 65, py + 30), blue);
}

// ---- win, loss and their messages -------------------------------------------------------------

static int pauses_before_press;
static int dismissing_key;
static void press_key_then_release()
{
    if (recorded_pauses.size() == (size_t)pauses_before_press) {
        key[dismissing_key] = 1;
        std::thread(release_later(&key[dismissing_key], 10)).detach();
    }
}

TEST_F(Player, AMessageStaysHalfASecondThenGoesOnAPressOrByItself)
{
    // No input: half a second, then 1500 pauses of 1 ms.
    level = 3;
    run_loss_sequence();
    ASSERT_EQ(recorded_pauses.size(), 1501u);
    EXPECT_EQ(recorded_pauses[0], 500u);
    EXPECT_EQ(recorded_pauses[1500], 1u);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(new_map_requested, 1);
    EXPECT_EQ(needs_redraw, 1);

    // SPACE or Enter pressed after 100 further pauses ends the wait once it is up.
    for (int k : {KEY_SPACE, KEY_ENTER, KEY_ENTER_PAD}) {
        SCOPED_TRACE(::testing::Message() << "key " << k);
        pauses_before_press = 101;
        dismissing_key = k;
        record_pauses(press_key_then_release);
        run_loss_sequence();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(recorded_pauses.size(), 101u);
        EXPECT_EQ(key[k], 0);
    }
}

TEST_F(Player, AButtonHeldFromTheStartCannotCutTheFirstHalfSecond)
{
    mouse_b = 1;
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mouse_b = 0;
    });
    run_win_sequence();
    releaser.join();
    ASSERT_GE(recorded_pauses.size(), 1u);
    EXPECT_EQ(recorded_pauses[0], 500u);
}

TEST_F(Player, LevelsStayWithinBoundsAfterAWinOrALoss)
{
    struct { bool win; int before, after; } cases[] = {
        {true, 0, 1}, {true, 49, 50}, {true, 50, 50}, {false, 1, 0}, {false, 0, 0}, {false, 50, 49},
    };
    for (auto c : cases) {
        level = c.before;
        new_map_requested = 0;
        c.win ? run_win_sequence() : run_loss_sequence();
        EXPECT_EQ(level, c.after) << (c.win ? "win" : "loss") << " at " << c.before;
        EXPECT_EQ(new_map_requested, 1);
    }
}

TEST_F(Player, TheWinningBoardShowsItsPowerAndTheMessage)
{
    srand(77);
    generate_map();
    ASSERT_EQ(check_network(), 1);
    help_mode = 0;
    run_win_sequence();
    EXPECT_EQ(help_mode, 0);
    const int yellow = makecol(255, 255, 0);
    // The back buffer holds the board with its powered cells outlined ...
    int gx = generator_x * 64, gy = generator_y * 64;
    EXPECT_EQ(getpixel(back_buffer, gx + 1, gy + 30), yellow);
    // ... and the screen the yellow box on top.
    EXPECT_EQ(getpixel(screen, 436, 372), yellow);
    EXPECT_EQ(getpixel(screen, 587, 395), yellow);
    EXPECT_NE(getpixel(screen, 435, 372), yellow);
}

// ---- whole passes of the main loop ------------------------------------------------------------

TEST_F(Player, TheMoveThatPassesTheAllowanceLosesEvenIfItConnects)
{
    // At level 0: the last move allowed wins (the map is solved), one more loses.
    struct { int moves, level_after; } cases[] = {{moves_allowed_at(0), 1}, {moves_allowed_at(0) + 1, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.moves);
        srand(31);
        generate_map();
        level = 0;
        moves_used = c.moves;
        needs_redraw = 1;
        new_map_requested = 0;
        ASSERT_EQ(run_pass(), 1);
        EXPECT_EQ(level, c.level_after);
        EXPECT_EQ(new_map_requested, 1);
    }
}

TEST_F(Player, F1BeyondTheMovesAlreadyUsedLosesAtTheLoweredLevel)
{
    srand(31);
    generate_map();
    board[generator_x][generator_y - 1] = TILE_EMPTY;  // not solved, whatever lies there
    const int from_level = 6, lowered = from_level - LEVEL_STEP;
    level = from_level;
    moves_used = moves_allowed_at(lowered) + 1;  // allowed before F1, not after
    ASSERT_LE(moves_used, moves_allowed_at(from_level));
    new_map_requested = 0;
    key[KEY_F1] = 1;
    std::thread releaser = release_later(&key[KEY_F1]);
    run_pass();
    releaser.join();
    EXPECT_EQ(level, lowered - 1);
}

TEST_F(Player, EscapeEndsTheLoopBeforeAnythingElse)
{
    key[KEY_ESC] = 1;
    new_map_requested = 1;
    EXPECT_EQ(run_pass(), 0);
    EXPECT_EQ(new_map_requested, 1);
}
