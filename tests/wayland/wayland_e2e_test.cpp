// The game on the Wayland desktops players use, GNOME and KDE Plasma, each
// run headless by its own compositor (wayland_desktop.h): started as from
// the desktop's menu or from a Wayland-native program in front, it takes the
// keys, keeps its picture's shape, puts its cursor under the desktop's
// pointer, works again after the player has left it and come back, and
// ends as it should. One table of cases, run on each desktop; every case
// starts a desktop of its own, so none inherits another's focus or windows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "game_picture.h"
#include "screen_reading.h"
#include "shell/input.h"
#include "wayland_desktop.h"
#include "x_session.h"

namespace {

// A compositor draws in software here, and a screenshot of a whole output
// takes it a while: looks come this far apart.
const int LOOK_MS = 250;
const double DESKTOP_STEP_LIMIT_S = 60;
const double DESKTOP_INPUT_RETRY_S = 10;

// The game's screen as the desktop shows it, when its picture is found on
// the output.
struct seen_game {
    screen_shot frame;
    picture_place place;
};

std::string place_text(const picture_place &place)
{
    char text[160];
    snprintf(text, sizeof text, "board at (%d, %d), %d x %d output pixels: %.4f x %.4f a game pixel", place.left,
             place.top, place.width, place.board_height, place.scale_x, place.scale_y);
    return text;
}

bool see_game(wayland_desktop &desktop, seen_game &seen, bool with_pointer = false)
{
    screen_shot output = desktop.capture(with_pointer);
    if (output.width() == 0)
        return false;
    seen.place = find_game_picture(output);
    if (!seen.place.found)
        return false;
    seen.frame = game_picture(output, seen.place);
    return true;
}

// The game's screen standing still with its status lines readable.
bool still_game(wayland_desktop &desktop, seen_game &seen, double seconds = DESKTOP_STEP_LIMIT_S)
{
    auto capture = [&] {
        seen_game now;
        see_game(desktop, now);
        seen.place = now.place;
        return now.frame;
    };
    return wait_for_still(capture, seen.frame, seconds, LOOK_MS,
                          [](const screen_shot &frame) { return frame.width() > 0 && shown_level(frame) >= 0; });
}

// The whole output kept as evidence (keep_screen): the path.
std::string keep_output(wayland_desktop &desktop, const std::string &what)
{
    return keep_screen(desktop.capture(true), what);
}

// What a case that saw no game tells: whether the game still runs, what it
// wrote, and the end of the desktop's log.
std::string game_and_desktop_state(wayland_desktop &desktop, game_run &game)
{
    int status = game.wait_for_exit(0);
    std::string state = status < 0             ? "the game still runs"
                        : game.start_failed() ? "the tests could not start the game"
                                              : "the game ended: " + ending(status);
    return state + "; its errors: \"" + game.error_output() + "\"; the desktop's log ends:\n" +
           desktop.log_end(20);
}

bool first_frame(wayland_desktop &desktop, game_run &game, seen_game &seen)
{
    bool shown = wait_until(START_LIMIT_S + DESKTOP_STEP_LIMIT_S, [&] {
        return see_game(desktop, seen) && shown_level(seen.frame) >= 0;
    }, LOOK_MS) && still_game(desktop, seen);
    if (!shown)
        ADD_FAILURE() << "no first frame on " << desktop.name() << "; evidence: " << keep_output(desktop, "no-first-frame")
                      << "; " << game_and_desktop_state(desktop, game);
    return shown;
}

bool level_shows(wayland_desktop &desktop, int level)
{
    seen_game seen;
    return see_game(desktop, seen) && shown_level(seen.frame) == level;
}

// F2 once, given again while the level does not show four levels up.
bool level_up_acts(wayland_desktop &desktop, int from_level)
{
    return give_until_seen([&] { desktop.press_key(DESKTOP_KEY_F2, 150); },
                           [&] { return level_shows(desktop, from_level + LEVEL_STEP); }, DESKTOP_INPUT_RETRY_S, 3,
                           DESKTOP_STEP_LIMIT_S);
}

// ESC held until the game ends: its exit status, or -1.
int quit_with_escape(wayland_desktop &desktop, game_run &game)
{
    desktop.key(DESKTOP_KEY_ESC, true);
    int status = game.wait_for_exit(END_LIMIT_S);
    desktop.key(DESKTOP_KEY_ESC, false);
    return status;
}

// The game pixel at an output point.
int game_coordinate(int output, int origin, double scale)
{
    return (int)std::floor((output - origin) / scale);
}

// The output point of a game pixel.
int output_x(const picture_place &place, int x)
{
    return place.left + (int)std::floor((x + 0.5) * place.scale_x);
}

int output_y(const picture_place &place, int y)
{
    return place.top + (int)std::floor((y + 0.5) * place.scale_y);
}


// Leads the desktop's pointer to (x, y) on the output, by motions until
// XWayland tells it there: an absolute motion can land a few pixels off.
bool lead_pointer_to(wayland_desktop &desktop, int x, int y)
{
    desktop.pointer_to(x, y);
    int at_x = -1, at_y = -1;
    return wait_until(DESKTOP_STEP_LIMIT_S, [&] {
        if (!desktop.pointer_place(at_x, at_y))
            return false;
        if (at_x == x && at_y == y)
            return true;
        desktop.pointer_by(x - at_x, y - at_y);
        return false;
    }, LOOK_MS);
}

// The cell nearest (4, 3) that the frame shows movable: a node or the
// generator ignores a click. Off the last column and row, where the cursor's
// frame would leave the board.
bool pick_target(const screen_shot &frame, cell &target)
{
    shown_board board_read;
    if (!read_shown_board(frame, board_read))
        return false;
    const grid &codes = board_read.codes;
    int nearest = -1;
    for (int x = 0; x < BOARD_COLS - 1; x++)
        for (int y = 0; y < BOARD_ROWS - 1; y++) {
            int distance = std::abs(x - 4) + std::abs(y - 3);
            if (movable(codes, {x, y}) && (nearest < 0 || distance < nearest)) {
                nearest = distance;
                target = {x, y};
            }
        }
    return nearest >= 0;
}

// ---- the cases -------------------------------------------------------------------

struct desktop_case {
    const char *name;
    void (*run)(wayland_desktop &desktop);
};

void keys_act_and_escape_quits(wayland_desktop &desktop, game_run &game)
{
    seen_game seen;
    ASSERT_TRUE(first_frame(desktop, game, seen));
    EXPECT_EQ(shown_level(seen.frame), 0);
    EXPECT_TRUE(level_up_acts(desktop, 0)) << "F2 did not reach the game";
    EXPECT_EQ(quit_with_escape(desktop, game), 0) << game.error_output();
}

// As from the desktop's menu: no window has the keyboard when it starts.
void keys_from_the_menu(wayland_desktop &desktop)
{
    auto game = desktop.start_game(VELKOR_ASSETS_DIR);
    keys_act_and_escape_quits(desktop, *game);
}

// A Wayland-native program has the keyboard when the game starts: the
// game takes it.
void keys_from_a_wayland_terminal(wayland_desktop &desktop)
{
    ASSERT_TRUE(desktop.open_focus_window()) << "the Wayland window never got the keyboard";
    auto game = desktop.start_game(VELKOR_ASSETS_DIR);
    keys_act_and_escape_quits(desktop, *game);
    EXPECT_TRUE(desktop.focus_window_lost_keyboard()) << "the game showed without taking the keyboard";
}

// Square cells, the whole picture on the output, and what the player sees
// around it.
void picture_keeps_its_shape(wayland_desktop &desktop)
{
    auto game = desktop.start_game(VELKOR_ASSETS_DIR);
    seen_game seen;
    ASSERT_TRUE(first_frame(desktop, *game, seen));
    const picture_place &place = seen.place;
    printf("[ picture ] %s: %s\n", desktop.name(), place_text(place).c_str());
    EXPECT_NEAR(place.scale_x / place.scale_y, 1.0, 0.01) << "cells not square: " << place_text(place);
    EXPECT_GE(place.left, 0);
    EXPECT_LE(place.left + place.width, OUTPUT_WIDTH);
    EXPECT_LE(place.top + (int)std::lround(SCREEN_HEIGHT * place.scale_y), OUTPUT_HEIGHT)
        << "the status strip runs off the output";
    // Every status line reads at the scale found: the whole picture shows.
    EXPECT_EQ(shown_moves(seen.frame), 0);
    EXPECT_EQ(quit_with_escape(desktop, *game), 0);
}

// The pointer rests over where the game will show before it starts: its
// cursor is there from the first frame, follows a motion, and a click
// selects the cell pointed at. The desktop's own arrow does not show over
// the picture.
void cursor_follows_the_pointer(wayland_desktop &desktop)
{
    // Off the middle, where the game puts its cursor before it knows better.
    desktop.pointer_to(OUTPUT_WIDTH / 2 - 250, OUTPUT_HEIGHT / 2 - 150);
    auto game = desktop.start_game(VELKOR_ASSETS_DIR);
    seen_game seen;
    ASSERT_TRUE(first_frame(desktop, *game, seen));
    const picture_place place = seen.place;
    int pointer_x, pointer_y;
    ASSERT_TRUE(desktop.pointer_place(pointer_x, pointer_y));
    int game_x = game_coordinate(pointer_x, place.left, place.scale_x);
    int game_y = game_coordinate(pointer_y, place.top, place.scale_y);
    ASSERT_TRUE(game_x >= 0 && game_x < SCREEN_WIDTH && game_y >= 0 && game_y < BOARD_H)
        << "the pointer is not over the board: " << place_text(place);
    EXPECT_TRUE(cursor_at(seen.frame, game_x, game_y))
        << "the cursor is not under the pointer at (" << game_x << ", " << game_y << ")"
        << "; evidence: " << keep_screen(seen.frame, "first-frame");

    // A motion to a cell the player can select, and a click there.
    cell target;
    ASSERT_TRUE(pick_target(seen.frame, target)) << "no board read; evidence: " << keep_screen(seen.frame, "board");
    game_x = cell_click_x(target);
    game_y = cell_click_y(target);
    ASSERT_TRUE(lead_pointer_to(desktop, output_x(place, game_x), output_y(place, game_y)))
        << "the desktop's pointer did not reach the cell";
    EXPECT_TRUE(wait_until(DESKTOP_STEP_LIMIT_S, [&] {
        return see_game(desktop, seen) && cursor_at(seen.frame, game_x, game_y);
    }, LOOK_MS)) << "the cursor did not follow the pointer; evidence: " << keep_screen(seen.frame, "moved");
    seen_game with_arrow, without_arrow;
    ASSERT_TRUE(still_game(desktop, without_arrow));
    ASSERT_TRUE(see_game(desktop, with_arrow, true));
    EXPECT_TRUE(same_area(with_arrow.frame, without_arrow.frame, game_x - 32, game_y - 32, 64, 64))
        << "the desktop's arrow shows over the game; evidence: " << keep_screen(with_arrow.frame, "arrow");

    EXPECT_TRUE(give_until_seen(
        [&] {
            desktop.button(true);
            pause_ms(150);
            desktop.button(false);
        },
        [&] { return see_game(desktop, seen) && selected_at(seen.frame, target); }, DESKTOP_INPUT_RETRY_S, 3,
        DESKTOP_STEP_LIMIT_S))
        << "the click did not select the cell pointed at; evidence: " << keep_screen(seen.frame, "click");
    EXPECT_EQ(selected_cells(seen.frame), 1);
    EXPECT_EQ(quit_with_escape(desktop, *game), 0);
}

// The player leaves the game for another program and comes back: another
// window takes the keyboard, and Alt+Tab brings the game back. The board,
// the level and the moves are as they were, and a key acts again.
void leaving_and_coming_back(wayland_desktop &desktop)
{
    auto game = desktop.start_game(VELKOR_ASSETS_DIR);
    seen_game before;
    ASSERT_TRUE(first_frame(desktop, *game, before));
    // The cursor off the board, where no window's coming and going moves it.
    ASSERT_TRUE(lead_pointer_to(desktop, output_x(before.place, REST_X), output_y(before.place, REST_Y)));
    ASSERT_TRUE(wait_until(DESKTOP_STEP_LIMIT_S, [&] {
        return still_game(desktop, before) && cursor_at(before.frame, REST_X, REST_Y);
    }, LOOK_MS)) << "the cursor did not come to rest; evidence: " << keep_screen(before.frame, "rest");

    ASSERT_TRUE(desktop.open_focus_window()) << "the other window never got the keyboard";
    desktop.key(DESKTOP_KEY_LEFT_ALT, true);
    desktop.press_key(DESKTOP_KEY_TAB);
    desktop.key(DESKTOP_KEY_LEFT_ALT, false);
    EXPECT_TRUE(wait_until(DESKTOP_STEP_LIMIT_S, [&] { return desktop.focus_window_lost_keyboard(); }, LOOK_MS))
        << "Alt+Tab did not take the keyboard back from the other window";
    seen_game after;
    ASSERT_TRUE(wait_until(DESKTOP_STEP_LIMIT_S, [&] {
        return see_game(desktop, after) && after.place.left == before.place.left &&
               after.place.width == before.place.width && same_board_area(before.frame, after.frame);
    }, LOOK_MS)) << "the game did not come back as it was; evidence: " << keep_output(desktop, "back");
    ASSERT_TRUE(still_game(desktop, after));
    EXPECT_EQ(shown_level(after.frame), shown_level(before.frame));
    EXPECT_EQ(shown_moves(after.frame), shown_moves(before.frame));
    EXPECT_TRUE(level_up_acts(desktop, shown_level(before.frame))) << "no key reaches the game after coming back";
    EXPECT_EQ(quit_with_escape(desktop, *game), 0);
}

// Two neighbouring cells that both move and hold different pieces, off the
// last column: a swap of them counts a move.
bool pick_swap(const screen_shot &frame, cell &a, cell &b)
{
    shown_board board_read;
    if (!read_shown_board(frame, board_read))
        return false;
    const grid &codes = board_read.codes;
    for (int y = 0; y < BOARD_ROWS; y++)
        for (int x = 0; x + 2 < BOARD_COLS; x++)
            if (movable(codes, {x, y}) && movable(codes, {x + 1, y}) && codes[x][y] != codes[x + 1][y]) {
                a = {x, y};
                b = {x + 1, y};
                return true;
            }
    return false;
}

// The board by keys alone, through the compositor's keyboard: the arrows
// walk the game's cursor (each seen to move it before the next), Enter
// selects one cell, which shows selected at once, its box over the cursor,
// and Enter at the next swaps them for one move; then the pointer moved
// takes the cursor back.
void keys_select_and_swap(wayland_desktop &desktop)
{
    auto game = desktop.start_game(VELKOR_ASSETS_DIR);
    seen_game seen;
    ASSERT_TRUE(first_frame(desktop, *game, seen));
    cell a, b;
    ASSERT_TRUE(pick_swap(seen.frame, a, b)) << "no pair to swap; evidence: " << keep_screen(seen.frame, "board");
    static const int ARROWS[] = {DESKTOP_KEY_LEFT, DESKTOP_KEY_RIGHT, DESKTOP_KEY_UP, DESKTOP_KEY_DOWN};
    auto walk_to = [&](cell c) {
        return walk_cursor_to(
            c,
            [&] {
                // A capture that misses the picture gives the last one seen.
                see_game(desktop, seen);
                return seen.frame;
            },
            [&](arrow_key k) { desktop.press_key(ARROWS[k]); }, DESKTOP_INPUT_RETRY_S, DESKTOP_STEP_LIMIT_S);
    };
    bool selected = false;
    for (int attempt = 0; attempt < 3 && !selected; attempt++) {
        ASSERT_TRUE(walk_to(a)) << "the arrows never brought the cursor to cell " << a.x << "," << a.y
                                << "; evidence: " << keep_output(desktop, "walk");
        desktop.press_key(DESKTOP_KEY_ENTER);
        selected = wait_until(DESKTOP_INPUT_RETRY_S,
                              [&] { return see_game(desktop, seen) && selected_under_cursor(seen.frame, a); }, LOOK_MS);
    }
    ASSERT_TRUE(selected) << "Enter never selected cell " << a.x << "," << a.y
                          << "; evidence: " << keep_screen(seen.frame, "select");
    ASSERT_TRUE(walk_to(b)) << "the arrows never brought the cursor to cell " << b.x << "," << b.y;
    EXPECT_TRUE(give_until_seen([&] { desktop.press_key(DESKTOP_KEY_ENTER); },
                                [&] { return see_game(desktop, seen) && shown_moves(seen.frame) == 1; },
                                DESKTOP_INPUT_RETRY_S, 3, DESKTOP_STEP_LIMIT_S))
        << "Enter on the second cell never counted the swap; evidence: " << keep_screen(seen.frame, "swap");
    // The desktop's pointer moved takes the cursor back from the keys: it is
    // drawn where the pointer went, a cell well away from the keys' last.
    cell mouse_cell = {b.x < BOARD_COLS / 2 ? BOARD_COLS - 3 : 2, b.y < BOARD_ROWS / 2 ? BOARD_ROWS - 3 : 2};
    int game_x = cell_click_x(mouse_cell), game_y = cell_click_y(mouse_cell);
    ASSERT_TRUE(lead_pointer_to(desktop, output_x(seen.place, game_x), output_y(seen.place, game_y)))
        << "the desktop's pointer did not reach the cell";
    EXPECT_TRUE(wait_until(DESKTOP_STEP_LIMIT_S, [&] {
        return see_game(desktop, seen) && cursor_at(seen.frame, game_x, game_y);
    }, LOOK_MS)) << "the cursor stayed with the keys after the pointer moved; evidence: " << keep_screen(seen.frame, "mouse");
    EXPECT_EQ(quit_with_escape(desktop, *game), 0);
}

// SIGTERM, as a session that logs out sends it: status 0, the desktop's X
// screen as it was, the game gone from the output, no shared memory left.
void sigterm_ends_cleanly(wayland_desktop &desktop)
{
    auto game = desktop.start_game(VELKOR_ASSETS_DIR);
    seen_game seen;
    ASSERT_TRUE(first_frame(desktop, *game, seen));
    kill(game->process_id(), SIGTERM);
    EXPECT_EQ(game->wait_for_exit(END_LIMIT_S), 0) << game->error_output();
    EXPECT_TRUE(shared_memory_freed(game->process_id()));
    EXPECT_TRUE(desktop.x_screen_is(OUTPUT_WIDTH, OUTPUT_HEIGHT));
    EXPECT_TRUE(wait_until(DESKTOP_STEP_LIMIT_S, [&] { return !see_game(desktop, seen); }, LOOK_MS))
        << "the game's picture stayed on the output; evidence: " << keep_output(desktop, "after-the-end");
}

const desktop_case CASES[] = {
    {"KeysFromTheMenu", keys_from_the_menu},
    {"KeysFromAWaylandTerminal", keys_from_a_wayland_terminal},
    {"PictureKeepsItsShape", picture_keeps_its_shape},
    {"CursorFollowsThePointer", cursor_follows_the_pointer},
    {"ArrowKeysAndEnterSelectAndSwapThenThePointerTakesOver", keys_select_and_swap},
    {"LeavingAndComingBack", leaving_and_coming_back},
    {"SigtermEndsCleanly", sigterm_ends_cleanly},
};

// Named by its case in CTest's list, rather than by its bytes.
void PrintTo(const desktop_case &c, std::ostream *out)
{
    *out << c.name;
}

// A desktop that has come up, before any game is started in it. Now and
// then (one GNOME start in about fifty here) the compositor's own start-up
// stops answering D-Bus for minutes, so that no input session can be made:
// such a desktop is stopped and started afresh once, with what the first
// one said printed.
std::unique_ptr<wayland_desktop> desktop_come_up(desktop_kind kind)
{
    auto desktop = std::make_unique<wayland_desktop>(kind);
    if (desktop->ready())
        return desktop;
    printf("[ desktop ] %s did not come up (%s); starting it again. Its log ended:\n%s", desktop->name(),
           desktop->why_not().c_str(), desktop->log_end(20).c_str());
    desktop.reset();
    return std::make_unique<wayland_desktop>(kind);
}

class OnWaylandDesktop : public testing::TestWithParam<std::tuple<desktop_kind, desktop_case>> {};

TEST_P(OnWaylandDesktop, Plays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a desktop in namespaces of its own needs root";
    std::unique_ptr<wayland_desktop> desktop = desktop_come_up(std::get<0>(GetParam()));
    ASSERT_TRUE(desktop->ready()) << desktop->why_not() << "; the desktop's log ends:\n" << desktop->log_end(20);
    std::get<1>(GetParam()).run(*desktop);
}

std::string case_name(const testing::TestParamInfo<OnWaylandDesktop::ParamType> &info)
{
    return std::string(std::get<0>(info.param) == GNOME_DESKTOP ? "Gnome" : "Kde") + "_" + std::get<1>(info.param).name;
}

// A desktop whose namespaces end at once (here its script is missing)
// fails as they end, not at the start's limit, and says why in the words
// of the process that ended.
TEST(WaylandDesktopStart, ANamespaceThatEndsAtOnceFailsThenAndSaysWhy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a desktop in namespaces of its own needs root";
    auto started = std::chrono::steady_clock::now();
    wayland_desktop desktop(GNOME_DESKTOP, "/nonexistent/desktop.sh");
    printf("[ desktop ] failed after %.1f s: %s\n", seconds_since(started), desktop.why_not().c_str());
    EXPECT_FALSE(desktop.ready());
    EXPECT_NE(desktop.why_not().find("its namespace ended"), std::string::npos) << desktop.why_not();
    EXPECT_NE(desktop.why_not().find("/nonexistent/desktop.sh"), std::string::npos) << desktop.why_not();
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnWaylandDesktop,
                         testing::Combine(testing::Values(GNOME_DESKTOP, KDE_DESKTOP), testing::ValuesIn(CASES)),
                         case_name);

}  // namespace
