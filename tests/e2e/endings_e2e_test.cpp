// Every way the real game can end, in a real X server with real signals: a
// quit from the system at every moment of play and of start-up, the ends no
// program can tidy up after, and faults of the X display itself. None may
// hang, abort or leave the screen's shared memory behind.
// gtest before Xlib, whose macros (None, Bool) its templates would trip over.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <sys/shm.h>
#include <unistd.h>

#include "game_endings.h"
#include "game_in_x.h"
#include "screen_reading.h"
#include "x_session.h"

// ---- the screen's shared memory --------------------------------------------

struct segment_view {
    int count = 0;                    // segments the game created that still exist
    int mode = 0;                     // the first one's permissions
    bool marked_for_removal = false;  // the first one goes when its last user does
};

static segment_view screen_memory_of(pid_t game)
{
    segment_view view;
    for (int id : shared_memory_created_by(game)) {
        struct shmid_ds segment;
        if (shmctl(id, IPC_STAT, &segment) != 0)
            continue;
        if (view.count++ == 0) {
            view.mode = segment.shm_perm.mode & 0777;
            view.marked_for_removal = (segment.shm_perm.mode & SHM_DEST) != 0;
        }
    }
    return view;
}

// ---- a quit from the system, at every moment -----------------------------------

class Endings : public GameInX {};

struct moment {
    const char *name;
    // Brings the running game to the moment; false when it never got there.
    std::function<bool(Display *)> reach;
    // Lets go of what the moment holds, once the game has ended.
    std::function<void(Display *)> let_go;
};

static bool hold_f3(Display *display)
{
    key_down(display, XK_F3);
    return game_waits_for_a_release(display);
}

static bool hold_a_button(Display *display)
{
    move_pointer(display, 6 * 64 + 32, 5 * 64 + 32);
    button_down(display);
    return game_waits_for_a_release(display);
}

// R held while a click asks for a check: the count stays up until R is released.
static bool hold_r_over_a_check(Display *display)
{
    key_down(display, XK_r);
    return give_until_seen([&] { click(display, 6 * 64 + 32, 5 * 64 + 32); },
                           [&] { return shown_overlay(screen_shot(display)) >= 0; }, 1, 5, 1);
}

// Uses up the level's moves and one more, swapping cells across the board's
// middle, where the network is: a pair is swapped back and forth as long as
// each swap counts ("Moves Used : n", the only part of the first status line
// right of x = 400 that changes). Then a button goes down over the loss
// message and stays down.
static bool hold_a_button_over_the_loss_message(Display *display)
{
    screen_shot shown = still_screen(display);
    for (int pair = 0; pair < 40; pair++) {
        int ax = 4 + pair % 8, ay = 2 + pair * 3 % 7;
        for (int swap = 0; swap < 10; swap++) {
            // The game reads the pointer when it sees the button come up: the
            // pointer stays until the screen shows the click has been taken.
            click(display, ax * 64 + 32, ay * 64 + 32);
            still_screen(display);
            click(display, (15 - ax) * 64 + 32, (10 - ay) * 64 + 32);
            screen_shot after = still_screen(display);
            if (shown_message(after) == LOSS_MESSAGE) {
                button_down(display);
                return true;
            }
            bool counted = !same_area(shown, after, 400, 720, 620, 8);
            shown = after;
            if (!counted)
                break;
        }
    }
    return false;
}

TEST_F(Endings, AQuitSignalAtAnyMomentOfPlayEndsTheGameInOrder)
{
    auto nothing = [](Display *) { return true; };
    auto release_nothing = [](Display *) {};
    auto release_f3 = [](Display *display) { key_up(display, XK_F3); };
    auto release_button = [](Display *display) { button_up(display); };
    auto release_r = [](Display *display) { key_up(display, XK_r); };
    struct {
        moment when;
        int signal_number;
    } cases[] = {
        {{"quiet play", nothing, release_nothing}, SIGTERM},
        {{"quiet play", nothing, release_nothing}, SIGINT},
        {{"quiet play", nothing, release_nothing}, SIGHUP},
        {{"F3 held", hold_f3, release_f3}, SIGTERM},
        {{"a button held", hold_a_button, release_button}, SIGINT},
        {{"R held over a check", hold_r_over_a_check, release_r}, SIGHUP},
        {{"a button held over the loss message", hold_a_button_over_the_loss_message, release_button}, SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.when.name) + ", " + sigabbrev_np(c.signal_number));
        wipe_screen(x.display());
        game_run game(x.display_name(), VELKOR_ASSETS_DIR);
        ASSERT_TRUE(wait_for_first_frame(x.display(), START_LIMIT_S)) << game.error_output();
        move_pointer(x.display(), 700, 500);
        bool reached = c.when.reach(x.display());
        EXPECT_TRUE(reached) << "the game never came to this moment";
        if (reached) {
            kill(game.process_id(), c.signal_number);
            EXPECT_EQ(ending(game.wait_for_exit(END_LIMIT_S)), ending(0)) << game.error_output();
            EXPECT_TRUE(shared_memory_freed(game.process_id()));
        }
        c.when.let_go(x.display());
    }
}

// A quit signal from the first moment after exec through start-up: it ends the
// program by the signal's default action before the game holds anything, and
// in order (status 0) from then on; it is never lost and never an abort.
TEST_F(Endings, AQuitSignalDuringStartUpIsNeverLostAndNeverAnAbort)
{
    const int TRIALS = 45, SPREAD_US = 60000;
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    tally counts;
    for (int trial = 0; trial < TRIALS; trial++) {
        int signal_number = signals[trial % 3];
        int delay_us = trial * SPREAD_US / (TRIALS - 1);
        SCOPED_TRACE(std::string(sigabbrev_np(signal_number)) + " after " + std::to_string(delay_us) + " us");
        game_run game(x.display_name(), VELKOR_ASSETS_DIR);
        usleep(delay_us);
        kill(game.process_id(), signal_number);
        std::string end = ending(game.wait_for_exit(END_LIMIT_S));
        counts[end]++;
        EXPECT_TRUE(end == ending(0) || end == ending(128 + signal_number)) << end << "\n" << game.error_output();
        EXPECT_TRUE(shared_memory_freed(game.process_id()));
    }
    report_tally("a quit signal 0-60 ms after exec", counts);
}

// Ends the game cannot act on: the kernel frees the screen's shared memory
// with the process, since the game marked it for removal as soon as the X
// server had attached it; and no other user could reach it meanwhile. The
// library's own emergency handlers take SIGQUIT, SIGSEGV and SIGABRT, shut it
// down as far as they can and end with an abort.
TEST_F(Endings, NoEndLeavesTheScreensSharedMemoryBehind)
{
    struct {
        int signal_number;
        bool library_handles;
    } cases[] = {{SIGKILL, false}, {SIGUSR1, false}, {SIGQUIT, true}, {SIGSEGV, true}, {SIGABRT, true}};
    for (auto c : cases) {
        SCOPED_TRACE(sigabbrev_np(c.signal_number));
        wipe_screen(x.display());
        game_run game(x.display_name(), VELKOR_ASSETS_DIR);
        ASSERT_TRUE(wait_for_first_frame(x.display(), START_LIMIT_S)) << game.error_output();
        segment_view running = screen_memory_of(game.process_id());
        EXPECT_EQ(running.count, 1);
        EXPECT_EQ(running.mode, 0600);
        EXPECT_TRUE(running.marked_for_removal);
        kill(game.process_id(), c.signal_number);
        std::string end = ending(game.wait_for_exit(END_LIMIT_S));
        bool expected = end == ending(128 + c.signal_number) || (c.library_handles && end == ending(128 + SIGABRT));
        EXPECT_TRUE(expected) << end;
        EXPECT_TRUE(shared_memory_freed(game.process_id()));
    }
}

// ---- faults of the X display ----------------------------------------------------

// Another client destroys the game's window: the library's next request on it
// is refused. The game must not hang in Xlib's exit; it ends with status 1 and
// one line on stderr, after ESC at the latest.
TEST_F(Endings, AWindowDestroyedByAnotherClientEndsTheGameWithOneAndAReason)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), START_LIMIT_S)) << game.error_output();
    Window window = find_window_named(x.display(), DefaultRootWindow(x.display()), "Velkor");
    ASSERT_NE(window, 0u) << "no window titled Velkor";
    XDestroyWindow(x.display(), window);
    XSync(x.display(), False);
    int status = -1;
    for (int press = 0; press < 20 && status < 0; press++) {
        press_key(x.display(), XK_Escape);
        status = game.wait_for_exit(0.5);
    }
    EXPECT_EQ(ending(status < 0 ? game.wait_for_exit(END_LIMIT_S) : status), ending(1));
    std::string said = game.error_output();
    EXPECT_EQ(said.rfind("velkor: the display refused a request: ", 0), 0u) << said;
    EXPECT_EQ(lines_in(said), 1) << said;
    // The request is named: a core one as Xlib names it (X_ReparentWindow),
    // an extension's by the extension's name (MIT-SHM request 3), never by
    // its number alone.
    static const std::regex NAMED(".* in (X_[A-Za-z]+|[A-Za-z][A-Za-z0-9-]* request [0-9]+)\n");
    EXPECT_TRUE(std::regex_match(said, NAMED)) << said;
    EXPECT_TRUE(shared_memory_freed(game.process_id()));
}

// Kills the X server under the game at `trials` moments `spread_ms` apart,
// counted from exec or, in play, from the first frame: status 1 and one line,
// never an abort, a crash in the shutdown or a hang. Before the game has a
// connection it cannot open one; once it has, it has lost it.
static void lose_the_display(bool in_play, int trials, int spread_ms)
{
    tally counts;
    for (int trial = 0; trial < trials; trial++) {
        int delay_ms = trial * spread_ms;
        SCOPED_TRACE("server killed " + std::to_string(delay_ms) +
                     (in_play ? " ms after the first frame" : " ms after exec"));
        counts[kill_server_under_game(in_play, [&](Display *) { pause_ms(delay_ms); }, VELKOR_ASSETS_DIR,
                                      VELKOR_BINARY)]++;
    }
    report_tally(in_play ? "the X server killed in play" : "the X server killed in start-up", counts);
}

TEST(DisplayLost, InPlayTheGameEndsWithOneAndSaysSo)
{
    lose_the_display(true, 20, 10);
}

TEST(DisplayLost, InStartUpTheGameEndsWithOneAndSaysSo)
{
    lose_the_display(false, 10, 8);
}
