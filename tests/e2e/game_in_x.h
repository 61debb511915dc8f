// The end-to-end tests' session: the real game's own Xvfb, and the ways the
// tests read and steer the game in it.
// What the game shows is read back from the screen: the status lines, the
// message boxes and the R overlay are compared with the same texts drawn
// here in the library's own font.
#pragma once

// gtest before Xlib, whose macros (None, Bool) its templates would trip over.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <string>
#include <sys/types.h>

#include "screen_reading.h"
#include "x_session.h"

// The resident memory of a process, in kB; -1 when it is gone.
long resident_kb(pid_t pid);

// A fresh folder under /tmp named after `what` and the running test.
std::string scratch_folder(const std::string &what);

// A script that starts the game another way (under valgrind, or with fewer
// rights); game_run executes it in place of the game.
std::string starter_script(const std::string &folder, const std::string &command);

class GameInX : public ::testing::Test {
protected:
    xvfb_server x{SCREEN_WIDTH, SCREEN_HEIGHT};
    Display *d() { return x.display(); }

    void SetUp() override { ASSERT_TRUE(x.running()); }

    screen_shot shot() { return screen_shot(d()); }

    // The first frame, the pointer at rest and the game's cursor off the board.
    bool first_frame_at_rest(double seconds = START_LIMIT_S)
    {
        return wait_for_first_frame_pointer_at_rest(d(), seconds);
    }

    // No slide or scramble runs: the screen stands still with the pointer at rest.
    bool still_at_rest(double seconds = STEP_LIMIT_S) { return wait_until_still(d(), REST_X, REST_Y, seconds); }

    // The game still presents frames: its cursor follows the pointer to a new place.
    bool presents_frames(double seconds)
    {
        static int turn = 0;
        const cell spots[] = {{300, 300}, {700, 420}, {500, 150}};
        cell from = spots[turn % 3], to = spots[(turn + 1) % 3];
        turn++;
        // The whole cursor at its new place and gone from the old, in one
        // frame: looked for until it shows, as a slide or a message box the
        // bot brought can cover it for a moment.
        bool followed = point_at(d(), to.x, to.y, seconds / 5) && wait_until(seconds, [&] {
            screen_shot s = shot();
            return cursor_frame_pixels(s, to.x, to.y) == 256 && cursor_frame_pixels(s, from.x, from.y) < 200;
        });
        move_pointer(d(), REST_X, REST_Y);
        return followed;
    }

    bool select_cell(cell c)
    {
        return click_cell_until(d(), c, [&] { return selected_at(shot(), c); });
    }

    // The second click of a move, seen to have counted `moves`.
    bool swap_with(cell c, int moves)
    {
        return click_cell_until(d(), c, [&] { return shown_moves(shot()) == moves; });
    }

    // A command key pressed until the status line shows the level it leads
    // to, then its new map waited for.
    ::testing::AssertionResult change_level(KeySym key, int to)
    {
        if (!give_until_seen([&] { press_key(d(), key); }, [&] { return shown_level(shot()) == to; }))
            return ::testing::AssertionFailure() << "level " << to << " not shown";
        if (!still_at_rest())
            return ::testing::AssertionFailure() << "the map at level " << to << " never stood still";
        return ::testing::AssertionSuccess();
    }
};
