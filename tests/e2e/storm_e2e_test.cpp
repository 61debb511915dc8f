// Storms of keys and buttons against the real game in its own Xvfb: during
// the scramble, the slides, the win and loss messages and the R overlay.
// Input a busy game must lose is lost, what it must take is taken once, and
// ESC ends the game with status 0 afterwards.
#include "game_in_x.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "shell/input.h"

namespace {

// A message stormed this many times at most until the click lands in its first half second.
const int STORM_ATTEMPTS = 5;
// A storm is judged only with a tenth of a second to spare on either side
// of the message's own times, and looked at once its first part has surely
// passed.
const double SPARE_S = 0.1;
const double LOOK_AT_S = MESSAGE_TAKES_NO_CLICK_S + 3 * SPARE_S;
// The server's key repeat, quickened: a held key repeats 200 times a second.
const int REPEAT_DELAY_MS = 20, REPEAT_INTERVAL_MS = 5;
const int HELD_THROUGH_REPEATS_MS = 3000;

class Storm : public GameInX {
protected:
    // A win or loss message comes with the input `bring_it` gives (given
    // again while no box shows). The game pauses half a second before it
    // takes a click or SPACE: a click made and released in that half second,
    // and F1, F2 and F3 at any time, go unseen; SPACE after it ends the message.
    // `judged` tells whether the click came within the half second and the
    // look at the box within its two seconds: only then can the box still
    // showing tell the click was lost. SPACE ends the message either way.
    void storm_the_message(message_kind kind, const std::function<void()> &bring_it, bool &judged)
    {
        // The box is looked for in small quick captures, so the test knows to
        // within milliseconds when it showed: after the last look without it.
        auto last_without = std::chrono::steady_clock::now();
        ASSERT_TRUE(give_until_seen(bring_it, [&] {
            auto look = std::chrono::steady_clock::now();
            if (shown_message(message_area(d())) == kind)
                return true;
            last_without = look;
            return false;
        }));
        press_button(d(), 1, 60);
        double click_done = seconds_since(last_without);
        for (KeySym key : {XK_F1, XK_F2, XK_F3})
            press_key(d(), key, 60);
        // A click taken after the half second would end the message at once;
        // left alone it stays two seconds.
        while (seconds_since(last_without) < LOOK_AT_S)
            pause_ms(10);
        message_kind still = shown_message(message_area(d()));
        double looked = seconds_since(last_without);
        judged = click_done < MESSAGE_TAKES_NO_CLICK_S - SPARE_S && looked < MESSAGE_GOES_BY_ITSELF_S - SPARE_S;
        if (judged) {
            ASSERT_EQ(still, kind) << "a click in the message's first half second ended it";
        } else {
            printf("[ storm ] the click came %.2f s after the box showed and the look %.2f s: playing it again\n",
                   click_done, looked);
        }
        ASSERT_TRUE(give_until_seen([&] { press_key(d(), XK_space); },
                                    [&] { return shown_message(message_area(d())) == NO_MESSAGE; }));
    }

    // Plays `one_attempt` (a message brought and stormed) again while the
    // storm could not be judged, STORM_ATTEMPTS times at most; fails when it
    // never could.
    void storm_until_judged(const std::function<void(bool &judged)> &one_attempt)
    {
        bool judged = false;
        for (int attempt = 1; attempt <= STORM_ATTEMPTS && !judged; attempt++) {
            SCOPED_TRACE(::testing::Message() << "attempt " << attempt);
            ASSERT_TRUE(still_at_rest());
            ASSERT_NO_FATAL_FAILURE(one_attempt(judged));
        }
        EXPECT_TRUE(judged) << "no click came within the message's first half second in " << STORM_ATTEMPTS
                            << " attempts";
    }

    // Every quick press made while the game was busy elsewhere was lost: the
    // level, help mode, the moves and the selection are as they were.
    void expect_untouched(int level)
    {
        ASSERT_TRUE(still_at_rest());
        screen_shot s = shot();
        EXPECT_EQ(shown_level(s), level);
        EXPECT_EQ(shown_moves(s), 0);
        EXPECT_EQ(outlined_cells(s), 0);
        EXPECT_EQ(selected_cells(s), 0);
        EXPECT_EQ(shown_message(s), NO_MESSAGE);
    }

    // The second click of a move, given where the pointer already is.
    void click_here() { press_button(d(), 1, 100); }

    // Level 8 with help mode off, each change seen on the screen.
    ::testing::AssertionResult from_level_8_without_help()
    {
        if (!still_at_rest())
            return ::testing::AssertionFailure() << "the screen never stood still";
        int shown = shown_level(shot());
        while (shown != 8) {
            int to = shown < 8 ? std::min(shown + LEVEL_STEP, 8) : shown - LEVEL_STEP;
            ::testing::AssertionResult changed = change_level(shown < 8 ? XK_F2 : XK_F1, to);
            if (!changed)
                return changed;
            shown = to;
        }
        if (outlined_cells(shot()) > 0 &&
            !give_until_seen([&] { press_key(d(), XK_F3); }, [&] { return outlined_cells(shot()) == 0; }))
            return ::testing::AssertionFailure() << "help mode did not go off";
        return ::testing::AssertionSuccess();
    }
};

// A movable piece (neither the generator nor a node) and an empty cell, as
// the screen shows them.
static bool piece_and_gap(const screen_shot &s, cell &piece, cell &gap)
{
    int theme = shown_theme(s);
    if (theme < 0) {
        keep_screen(s, "no-theme");
        return false;
    }
    theme_floor floor(theme_path(theme));
    bool have_piece = false, have_gap = false;
    std::vector<cell> bare;
    for (int cy = 0; cy < BOARD_ROWS; cy++)
        for (int cx = 0; cx < BOARD_COLS; cx++) {
            if (floor.bare(s, cx, cy))
                bare.push_back({cx, cy});
            else if (!have_piece && !floor.shows(s, floor.generator, cx, cy) && !floor.shows(s, floor.node, cx, cy)) {
                piece = {cx, cy};
                have_piece = true;
            }
        }
    // The empty cell farthest from the piece: the longest slide.
    int farthest = -1;
    for (cell c : bare) {
        int distance = std::max(std::abs(c.x - piece.x), std::abs(c.y - piece.y));
        if (distance > farthest) {
            farthest = distance;
            gap = c;
            have_gap = true;
        }
    }
    return have_piece && have_gap;
}

// A swap's slides: a key that goes down as they begin is held through them
// and acts once on its release afterwards; a quick click made meanwhile is
// not seen as a second click.
TEST_F(Storm, AKeyHeldThroughTheSlidesActsOnceAfterwards)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(first_frame_at_rest()) << game.error_output();
    ASSERT_TRUE(still_at_rest());
    screen_shot before = shot();
    cell piece{}, gap{};
    ASSERT_TRUE(piece_and_gap(before, piece, gap));
    SCOPED_TRACE(::testing::Message() << "piece " << piece.x << "," << piece.y << ", gap " << gap.x << "," << gap.y);
    theme_floor floor(theme_path(shown_theme(before)));
    auto piece_in = [&](cell from, cell to) {
        screen_shot s = shot();
        return floor.bare(s, from.x, from.y) && !floor.bare(s, to.x, to.y);
    };

    // F3 goes down while the second click is held; the release starts the
    // slides, and F3 is let go once the game is seen waiting for it after
    // them. A machine stalled at that moment can still leave it unseen: help
    // mode then stays off, and the case is played again from the same cells,
    // the piece first put back by a counted move.
    int moves = 0;
    bool helped = false;
    for (int round = 1; round <= 3 && !helped; round++) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_TRUE(select_cell(piece));
        bool moved = false, waited = false;
        for (int attempt = 1; attempt <= 3 && !moved; attempt++) {
            ASSERT_TRUE(point_at(d(), cell_click_x(gap), cell_click_y(gap)));
            button_down(d());
            pause_ms(100);
            key_down(d(), XK_F3);
            pause_ms(50);
            button_up(d());
            moved = wait_until(attempt == 3 ? STEP_LIMIT_S : 8, [&] { return piece_in(piece, gap); });
            waited = moved && still_at_rest() && game_waits_for_a_release(d());
            key_up(d(), XK_F3);
            if (!moved) {
                // The click went unseen, and the game took F3 alone: help mode
                // goes off again, and the first cell is still selected.
                printf("[ slides ] the second click went unseen; giving it again\n");
                ASSERT_TRUE(wait_until(STEP_LIMIT_S, [&] { return outlined_cells(shot()) > 0; }));
                ASSERT_TRUE(
                    give_until_seen([&] { press_key(d(), XK_F3); }, [&] { return outlined_cells(shot()) == 0; }));
            }
        }
        ASSERT_TRUE(moved) << "the piece never reached the gap";
        moves++;
        EXPECT_TRUE(waited) << "the game drew on while F3 was held after the slides";
        helped = wait_until(round == 3 ? STEP_LIMIT_S : 8, [&] { return outlined_cells(shot()) > 0; });
        if (!helped) {
            printf("[ slides ] F3's release went unseen; putting the piece back and playing it again\n");
            ASSERT_TRUE(select_cell(gap));
            ASSERT_TRUE(swap_with(piece, ++moves));
            ASSERT_TRUE(wait_until(STEP_LIMIT_S, [&] { return piece_in(gap, piece); }));
        }
    }
    ASSERT_TRUE(helped) << "F3 held through the slides acts once";

    ASSERT_TRUE(still_at_rest());
    screen_shot after = shot();
    EXPECT_EQ(shown_moves(after), moves);
    EXPECT_GT(outlined_cells(after), 0) << "F3 held through the slides acts once";
    EXPECT_EQ(selected_cells(after), 0);
    // The piece left its cell for the gap.
    EXPECT_TRUE(floor.bare(after, piece.x, piece.y));
    EXPECT_FALSE(floor.bare(after, gap.x, gap.y));
    if (HasFailure())
        keep_screen(after, "after-the-slides");
    EXPECT_EQ(quit_with_escape(d(), game), 0) << game.error_output();
}

// The X server repeats a held key: a release and a press again, with one
// time stamp. The library drops such a release only when its press has come
// with it; on a busy machine the press can come a read later, and a game
// that acts on a key's release would act on a key still held. F2 held
// through hundreds of repeats raises the level once, when it comes up.
TEST_F(Storm, AKeyHeldThroughItsRepeatsActsOnceOnItsRelease)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(first_frame_at_rest()) << game.error_output();
    ASSERT_TRUE(still_at_rest());
    ASSERT_EQ(shown_level(shot()), 0);
    ASSERT_TRUE(XkbSetAutoRepeatRate(d(), XkbUseCoreKbd, REPEAT_DELAY_MS, REPEAT_INTERVAL_MS));

    key_down(d(), XK_F2);
    // The key stays down this long whatever the game does meanwhile.
    pause_ms(HELD_THROUGH_REPEATS_MS);
    bool waited = game_waits_for_a_release(d());
    key_up(d(), XK_F2);
    EXPECT_TRUE(waited) << "a repeat of F2 was taken for its release";

    ASSERT_TRUE(wait_until(STEP_LIMIT_S, [&] { return shown_level(shot()) > 0; }));
    ASSERT_TRUE(still_at_rest());
    EXPECT_EQ(shown_level(shot()), LEVEL_STEP) << "F2 held through its repeats acts once";
    EXPECT_EQ(quit_with_escape(d(), game), 0) << game.error_output();
}

// Seven counted moves at level 0, a piece moved into an empty cell and back,
// bring the loss message. A click in its first half
// second and every key but SPACE go unseen; SPACE ends it, used up.
TEST_F(Storm, PressesDuringTheLossMessageAreLostButTheDismissal)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(first_frame_at_rest()) << game.error_output();
    // A loss at level 0 leaves the level at 0: each attempt starts alike.
    storm_until_judged([&](bool &judged) {
        cell a{}, b{};
        ASSERT_TRUE(piece_and_gap(shot(), a, b));
        for (int move = 1; move <= 6; move++) {
            ASSERT_TRUE(select_cell(a)) << "move " << move;
            ASSERT_TRUE(swap_with(b, move)) << "move " << move;
            std::swap(a, b);
        }
        ASSERT_TRUE(select_cell(a)) << "move 7";
        ASSERT_TRUE(point_at(d(), cell_click_x(b), cell_click_y(b)));
        ASSERT_NO_FATAL_FAILURE(storm_the_message(LOSS_MESSAGE, [&] { click_here(); }, judged));
        expect_untouched(0);
    });
    EXPECT_EQ(quit_with_escape(d(), game), 0) << game.error_output();
}

// The cells whose pictures differ between two captures (their insides only:
// the R overlay covers the top of the first row).
static std::vector<cell> changed_cells(const screen_shot &a, const screen_shot &b)
{
    std::vector<cell> changed;
    for (int cy = 0; cy < BOARD_ROWS; cy++)
        for (int cx = 0; cx < BOARD_COLS; cx++)
            if (!same_area(a, b, cx * CELL_SIZE + 4, cy * CELL_SIZE + 16, 56, 44))
                changed.push_back({cx, cy});
    return changed;
}

// A map won: F11 held cuts its scramble short after the first swap that breaks
// it, and R held keeps the solved board on the screen at the scramble's first
// check; swapping back the two cells that changed wins. During the win message
// a click in its first half second and every key but SPACE go unseen.
TEST_F(Storm, PressesDuringTheWinMessageAreLostButTheDismissal)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(first_frame_at_rest()) << game.error_output();
    // Each win raises the level by one; the attempt after it starts there.
    storm_until_judged([&](bool &judged) {
        int level_before = shown_level(shot());
        std::vector<cell> changed;
        for (int scramble = 0; scramble < 5 && changed.size() != 2; scramble++) {
            key_down(d(), XK_F11);
            key_down(d(), XK_r);
            bool held_solved = give_until_seen([&] { press_key(d(), XK_space); },
                                               [&] { return shown_overlay(shot()) == NODE_COUNT; });
            screen_shot solved = shot();
            key_up(d(), XK_r);
            // F11 stays down until the scramble, cut short, has ended.
            bool ended = held_solved && still_at_rest();
            key_up(d(), XK_F11);
            ASSERT_TRUE(held_solved) << "the scramble did not wait at its first check";
            ASSERT_TRUE(ended);
            changed = changed_cells(solved, shot());
        }
        ASSERT_EQ(changed.size(), 2u);
        SCOPED_TRACE(::testing::Message() << "cells " << changed[0].x << "," << changed[0].y << " and "
                                          << changed[1].x << "," << changed[1].y);
        ASSERT_TRUE(select_cell(changed[0]));
        ASSERT_TRUE(point_at(d(), cell_click_x(changed[1]), cell_click_y(changed[1])));
        ASSERT_NO_FATAL_FAILURE(storm_the_message(WIN_MESSAGE, [&] { click_here(); }, judged));
        expect_untouched(level_before + 1);
    });
    EXPECT_EQ(quit_with_escape(d(), game), 0) << game.error_output();
}

// In help mode a click asks for a check; with R held the game shows the count
// and stands still until R is up, whatever else is pressed.
TEST_F(Storm, RHeldInHelpModeHoldsTheGameUntilReleased)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(first_frame_at_rest()) << game.error_output();
    ASSERT_TRUE(still_at_rest());
    ASSERT_TRUE(give_until_seen([&] { press_key(d(), XK_F3); }, [&] { return outlined_cells(shot()) > 0; }));
    ASSERT_TRUE(still_at_rest());

    key_down(d(), XK_r);
    move_pointer(d(), 600, 745);  // the status area: the click selects nothing
    std::unique_ptr<screen_shot> held;
    ASSERT_TRUE(give_until_seen([&] { press_button(d(), 1, 100); },
                                [&] {
                                    held = std::make_unique<screen_shot>(d());
                                    return shown_overlay(*held) >= 0;
                                }));
    storm_of_presses(d(), 5, REST_X, REST_Y);
    move_pointer(d(), 500, 400);
    pause_ms(WATCH_FOR_NOTHING_MS);
    EXPECT_TRUE(same_board_area(*held, shot())) << "the game moved while R was held";
    key_up(d(), XK_r);

    ASSERT_TRUE(still_at_rest());
    screen_shot after = shot();
    EXPECT_EQ(shown_level(after), 0);
    EXPECT_EQ(shown_moves(after), 0);
    EXPECT_GT(outlined_cells(after), 0) << "help mode is still on";
    EXPECT_EQ(selected_cells(after), 0);
    EXPECT_TRUE(presents_frames(STEP_LIMIT_S));
    EXPECT_EQ(quit_with_escape(d(), game), 0) << game.error_output();
}

// F1, F2, SPACE and F3 held together: the game waits on the first it tests
// (F1) and draws nothing; then each key still down when its turn comes acts
// once on its release, and a key released while another is awaited is lost.
TEST_F(Storm, AllCommandKeysHeldTogetherThenReleased)
{
    struct release_case {
        const char *order_name;
        std::vector<KeySym> order;
        int level_after;  // from level 8, help mode off
        bool help_after;
    };
    const release_case cases[] = {
        // In the order they are tested: all four act (a step down and up, a new map, help on).
        {"F1 F2 SPACE F3", {XK_F1, XK_F2, XK_space, XK_F3}, 8, true},
        // F2 goes while F1 is awaited, F3 while SPACE is: only F1 and SPACE act.
        {"F2 F1 F3 SPACE", {XK_F2, XK_F1, XK_F3, XK_space}, 4, false},
    };
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(first_frame_at_rest()) << game.error_output();
    for (const release_case &c : cases) {
        SCOPED_TRACE(c.order_name);
        // Nothing on the screen tells when the game has seen a release; a
        // machine stalled for a quarter of a second can hand it two releases
        // at once. The case is played again, from the same start, should the
        // outcome differ.
        int level_after = -1, moves_after = -1;
        bool help_after = false;
        for (int attempt = 1; attempt <= 3; attempt++) {
            ASSERT_TRUE(from_level_8_without_help());
            key_down(d(), XK_F1);
            pause_ms(150);
            for (KeySym key : {XK_F2, XK_space, XK_F3})
                key_down(d(), key);
            pause_ms(300);
            screen_shot held = shot();
            move_pointer(d(), 520, 330);
            pause_ms(WATCH_FOR_NOTHING_MS);
            EXPECT_TRUE(same_screen(held, shot())) << "the game drew while a key was held";
            for (KeySym key : c.order) {
                key_up(d(), key);
                pause_ms(250);
            }
            ASSERT_TRUE(still_at_rest());
            screen_shot after = shot();
            level_after = shown_level(after);
            help_after = outlined_cells(after) > 0;
            moves_after = shown_moves(after);
            if (level_after == c.level_after && help_after == c.help_after && moves_after == 0)
                break;
            printf("[ keys ] %s: level %d, help %d after attempt %d; playing it again\n", c.order_name, level_after,
                   help_after, attempt);
        }
        EXPECT_EQ(level_after, c.level_after);
        EXPECT_EQ(help_after, c.help_after);
        EXPECT_EQ(moves_after, 0);
    }
    EXPECT_TRUE(presents_frames(STEP_LIMIT_S));
    EXPECT_EQ(quit_with_escape(d(), game), 0) << game.error_output();
}

}  // namespace
