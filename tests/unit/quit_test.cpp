// A quit from outside the game (a signal, the close button, a display fault)
// while the game waits for a key or a button to come up: every wait takes it
// at once, the input still held acts on nothing, and the next pass ends the
// loop.
#include <allegro.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "board/board.h"
#include "headless/headless.h"
#include "in_process.h"
#include "power/power.h"
#include "shell/input.h"
#include "shell/shell.h"

class QuitDuringAWait : public HeadlessGame {};

struct wait_case {
    const char *what;
    std::function<void()> hold;     // the key or button the wait is for goes down
    std::function<void()> let_go;   // and comes up again
    std::function<void()> wait;     // the game call that waits for it
    std::function<void()> nothing_acted;
};

// The quit comes 20 ms into the wait, from another thread as it does from the
// library's. Should the wait miss it, the input comes up after a second, so a
// failing test ends too.
TEST_F(QuitDuringAWait, EveryWaitForInputEndsAtOnceAndTheHeldInputActsOnNothing)
{
    int solved_board_result = 0;
    wait_case cases[] = {
        {"F1 held", [] { key[KEY_F1] = 1; }, [] { key[KEY_F1] = 0; }, handle_command_keys,
         [] {
             EXPECT_EQ(level, 8);
             EXPECT_EQ(new_map_requested, 0);
         }},
        {"F3 held", [] { key[KEY_F3] = 1; }, [] { key[KEY_F3] = 0; }, handle_command_keys,
         [] { EXPECT_EQ(help_mode, 0); }},
        {"a button held over a cell", [] { mouse_x = 100, mouse_y = 100, mouse_b = 1; }, [] { mouse_b = 0; },
         handle_click,
         [] {
             EXPECT_EQ(cell_selected, 0);
             EXPECT_EQ(needs_redraw, 1);  // as after every click
         }},
        {"R held over a check", [] { key[KEY_R] = 1; }, [] { key[KEY_R] = 0; },
         [&solved_board_result] { solved_board_result = check_network(); },
         [&solved_board_result] {
             EXPECT_EQ(solved_board_result, 0);
             EXPECT_EQ(powered_nodes, 1);
         }},
        {"a button held over the loss message", [] { mouse_b = 1; }, [] { mouse_b = 0; }, run_loss_sequence,
         [] { EXPECT_EQ(recorded_pauses.front(), 500u); }},
        {"SPACE held over the win message", [] { key[KEY_SPACE] = 1; }, [] { key[KEY_SPACE] = 0; },
         run_win_sequence, [] { EXPECT_EQ(recorded_pauses.front(), 500u); }},
    };
    for (const wait_case &c : cases) {
        SCOPED_TRACE(c.what);
        load_board({"Go"});
        make_plain_tile_set();
        level = 8;
        new_map_requested = 0;
        needs_redraw = 0;
        cell_selected = 0;
        quit_requested = 0;
        record_pauses();
        c.hold();
        std::atomic<bool> returned{false}, let_go_by_the_test{false};
        std::thread outside([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            quit_requested = 1;
            for (int i = 0; i < 1000 && !returned; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!returned) {
                let_go_by_the_test = true;
                c.let_go();
            }
        });
        c.wait();
        returned = true;
        outside.join();
        EXPECT_FALSE(let_go_by_the_test) << "the wait went on after the quit";
        c.nothing_acted();
        c.let_go();
    }
}

TEST_F(QuitDuringAWait, TheNextPassEndsTheLoopBeforeAnythingElse)
{
    quit_requested = 1;
    new_map_requested = 1;
    EXPECT_EQ(run_pass(), 0);
    EXPECT_EQ(new_map_requested, 1);
}
