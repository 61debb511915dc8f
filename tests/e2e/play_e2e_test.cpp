// The whole game played through the real window. The game is started with its
// clock pinned to one second, so every map it builds is seeded alike; the test
// builds the same maps and scrambles with the game's own code, reads each
// board back from the screen, and plays with real key presses and clicks: a
// win, a loss, the level keys, a fresh map, help mode, and ESC held through a
// scramble.
#include <X11/keysym.h>
#include <allegro.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "board/board.h"
#include "board/mapgen.h"
#include "headless/headless.h"
#include "gfx/present.h"
#include "gfx/tileset.h"
#include "motion/motion.h"
#include "power/power.h"
#include "shell/input.h"
#include "game_in_x.h"
#include "screen_reading.h"
#include "x_session.h"

namespace {

struct cell_pair {
    cell a, b;
};

// The seconds searched for a map to play: from 2026-01-01 on.
const unsigned FIRST_SEED = 1767225600u, SEEDS_SEARCHED = 2000;
// Input the game shows no sign of having seen is given again at most this often.
const int INPUT_ATTEMPTS = 3;

// ---- the game's own code, run in this process ------------------------------------
//
// The game's globals in this process belong to the predictions alone (the
// game itself runs in its own process): each prediction starts them afresh,
// as the game's start-up does, and nothing else here reads them. The screen
// reading needs only the library in true colour, which it is given back.

grid board_now()
{
    grid now;
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            now[x][y] = board[x][y];
    return now;
}

bool is_solved(const grid &codes)
{
    bool solved = false;
    powered_cells(codes, &solved);
    return solved;
}

// A map as the game builds it at one level with the clock pinned.
struct map_prediction {
    grid solved, scrambled;
    grid reached;  // the cells the check powers on the scrambled board
    cell generator;
    int next_theme;  // the theme the game draws for the map after this one
};

// The first theme: start-up seeds with the clock and draws it at once.
int first_theme(unsigned seed)
{
    srand(seed);
    return draw_next_theme();
}

// The new-map step with the clock reading `seed`: the map, its scramble and
// the next theme, from the one sequence of draws that the seeding starts.
// The scramble draws as it goes, on a memory screen with plain pictures:
// what it draws does not matter here.
map_prediction predict_pinned_map(unsigned seed, int at_level)
{
    reset_headless_game();
    set_color_depth(16);
    use_memory_screen(SCREEN_WIDTH, SCREEN_HEIGHT);
    map_prediction map{};
    if (create_memory_game_bitmaps()) {
        srand(seed);
        generate_map();
        map.solved = board_now();
        map.generator = {generator_x, generator_y};
        scramble_for_level(at_level);
        map.scrambled = board_now();
        map.next_theme = draw_next_theme();
    } else {
        ADD_FAILURE() << "no memory for the game's bitmaps";
    }
    destroy_memory_game_bitmaps();
    drop_memory_screen();
    library_in_process();
    map.reached = powered_cells(map.scrambled);
    return map;
}

void swap_in(grid &codes, const cell_pair &pair)
{
    std::swap(codes[pair.a.x][pair.a.y], codes[pair.b.x][pair.b.y]);
}

// Swaps that turn one board into the other, each putting at least one cell
// right, and both where one swap can.
std::vector<cell_pair> swaps_between(grid from, const grid &to)
{
    std::vector<cell_pair> swaps;
    for (bool found = true; found;) {
        found = false;
        for (int both = 1; both >= 0 && !found; both--)
            for (int a = 0; a < BOARD_COLS * BOARD_ROWS && !found; a++)
                for (int b = 0; b < BOARD_COLS * BOARD_ROWS && !found; b++) {
                    int ax = a / BOARD_ROWS, ay = a % BOARD_ROWS, bx = b / BOARD_ROWS, by = b % BOARD_ROWS;
                    if (from[ax][ay] == to[ax][ay] || from[bx][by] == to[bx][by] || from[bx][by] != to[ax][ay])
                        continue;
                    if (both && from[ax][ay] != to[bx][by])
                        continue;
                    cell_pair swap = {{ax, ay}, {bx, by}};
                    swap_in(from, swap);
                    swaps.push_back(swap);
                    found = true;
                }
    }
    return swaps;
}

// The player's moves that win the map: the swaps back to the solved board,
// up to the first that leaves the network whole (the game declares the win there).
std::vector<cell_pair> winning_moves(const map_prediction &map)
{
    std::vector<cell_pair> swaps = swaps_between(map.scrambled, map.solved), moves;
    grid codes = map.scrambled;
    for (const cell_pair &swap : swaps) {
        swap_in(codes, swap);
        moves.push_back(swap);
        if (is_solved(codes))
            return moves;
    }
    return {};
}

// Two neighbouring cells, not both empty and holding different codes, whose
// exchange leaves the scrambled network broken: a move that counts and can be
// made back and forth without a win.
bool losing_pair(const map_prediction &map, cell_pair &pair)
{
    for (int x = 0; x + 1 < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++) {
            int a = map.scrambled[x][y], b = map.scrambled[x + 1][y];
            if (a == b || is_fixed_tile(a) || is_fixed_tile(b))
                continue;
            grid codes = map.scrambled;
            pair = {{x, y}, {x + 1, y}};
            swap_in(codes, pair);
            if (!is_solved(codes))
                return true;
        }
    return false;
}

// The first second whose level-0 map the player wins within the six moves the
// level allows, in two moves at least (so that a move is seen to leave it
// unsolved), and which has a pair of cells to swap back and forth to a loss.
unsigned chosen_seed()
{
    static unsigned chosen = 0;
    for (unsigned seed = FIRST_SEED; !chosen && seed < FIRST_SEED + SEEDS_SEARCHED; seed++) {
        map_prediction map = predict_pinned_map(seed, 0);
        size_t moves = winning_moves(map).size();
        cell_pair pair;
        if (moves >= 2 && (int)moves <= moves_allowed_at(0) && losing_pair(map, pair))
            chosen = seed;
    }
    return chosen;
}

// ---- the game, played ------------------------------------------------------------------

class PinnedGame : public GameInX {
protected:
    std::unique_ptr<game_run> game;
    theme_look looks[THEME_COUNT];
    unsigned seed = 0;
    // What the game should show now: the map with its theme and level, the
    // board as the player's moves have left it, the moves counted.
    map_prediction map;
    int expected_theme = 0, expected_level = 0, moves = 0;
    grid expected;
    std::unique_ptr<screen_shot> last;
    bool resting_left = false;

    void SetUp() override
    {
        GameInX::SetUp();
        if (HasFatalFailure())
            return;
        for (int t = 0; t < THEME_COUNT; t++)
            ASSERT_EQ(read_theme_look(t, looks[t]), "") << theme_folder(t);
        seed = chosen_seed();
        ASSERT_NE(seed, 0u) << "no second in the searched range gives a map to play";
        RecordProperty("pinned_time", std::to_string(seed));
        std::cerr << "clock pinned at " << seed << "\n";
    }

    void TearDown() override
    {
        if (HasFailure() && last)
            keep_screen(*last, "last-capture");
        if (game && !game->exited())
            quit();
    }

    // Two resting places taken in turn: every call moves the pointer, so the
    // game is told again should it have missed an earlier move.
    void rest_pointer()
    {
        resting_left = !resting_left;
        move_pointer(x.display(), REST_X - resting_left, REST_Y);
    }

    // Starts the game with its clock pinned; its first map is that of level 0
    // in the theme drawn at start-up.
    void start()
    {
        rest_pointer();
        std::vector<std::string> environment = {"LD_PRELOAD=" VELKOR_PIN_TIME_LIBRARY,
                                                "VELKOR_PINNED_TIME=" + std::to_string(seed)};
        game = std::make_unique<game_run>(x.display_name(), VELKOR_ASSETS_DIR, VELKOR_BINARY, environment);
        expected_theme = first_theme(seed);
        expected_level = 0;
        map = predict_pinned_map(seed, 0);
        expected = map.scrambled;
        moves = 0;
    }

    // F2 pressed until the level is `to` (a multiple of 4 above it), each
    // of its maps seen on the screen.
    ::testing::AssertionResult raise_level_to(int to)
    {
        while (expected_level < to) {
            ::testing::AssertionResult changed = press_for_new_map(XK_F2);
            if (!changed)
                return changed;
            next_map(expected_level + LEVEL_STEP);
            ::testing::AssertionResult seen = wait_for_expected(STEP_LIMIT_S);
            if (!seen)
                return seen;
        }
        return ::testing::AssertionSuccess();
    }

    // A new map has been asked for: the game builds it at `new_level` in the
    // theme it drew after the last one, and counts moves from 0.
    void next_map(int new_level)
    {
        expected_theme = map.next_theme;
        expected_level = new_level;
        map = predict_pinned_map(seed, new_level);
        expected = map.scrambled;
        moves = 0;
    }

    // Captures until one shows what `seen` looks for; fails at once should
    // the game end meanwhile. The last capture stays in `last`.
    ::testing::AssertionResult wait_until(const std::function<bool(const screen_shot &)> &seen, double seconds,
                                          const std::string &what)
    {
        bool ended = false;
        bool found = ::wait_until(seconds, [&] { return look(seen, ended); });
        if (ended)
            return ::testing::AssertionFailure() << "the game ended while waiting for " << what;
        if (!found)
            return ::testing::AssertionFailure() << what << " not seen within " << seconds << " s";
        return ::testing::AssertionSuccess();
    }

    // One capture into `last`: true when it shows what `seen` looks for, or
    // when the game has ended (then `ended` is set).
    bool look(const std::function<bool(const screen_shot &)> &seen, bool &ended)
    {
        if (game && game->exited()) {
            ended = true;
            return true;
        }
        last = std::make_unique<screen_shot>(x.display());
        return seen(*last);
    }

    bool shows_expected(const screen_shot &shown)
    {
        return shown_level(shown) == expected_level && shown_moves(shown) == moves &&
               read_board(shown, looks[expected_theme]) == expected;
    }

    // The expected board, level and moves on the screen, and still there a
    // moment later: the scramble or the slides have ended.
    ::testing::AssertionResult wait_for_expected(double seconds)
    {
        ::testing::AssertionResult seen = wait_until(
            [&](const screen_shot &shown) {
                // The game may have put the pointer in the middle of its window.
                rest_pointer();
                if (!shows_expected(shown))
                    return false;
                pause_ms(100);
                return shows_expected(screen_shot(x.display()));
            },
            seconds, "the expected board");
        if (!seen && last) {
            seen << "\nlevel " << expected_level << " expected, " << shown_level(*last) << " shown; moves "
                 << moves << " expected, " << shown_moves(*last) << " shown; theme "
                 << theme_folder(expected_theme) << "\nexpected board:\n"
                 << board_text(expected) << "board read from the screen:\n"
                 << board_text(read_board(*last, looks[expected_theme]));
        }
        return seen;
    }

    // Input given again while its effect does not show (see give_until_seen).
    ::testing::AssertionResult act_until(const std::function<void()> &act,
                                         const std::function<bool(const screen_shot &)> &effect, const std::string &what)
    {
        bool ended = false;
        bool seen = give_until_seen(act, [&] { return look(effect, ended); }, INPUT_RETRY_S, INPUT_ATTEMPTS,
                                    STEP_LIMIT_S);
        return judged(seen, ended, what);
    }

    ::testing::AssertionResult judged(bool seen, bool ended, const std::string &what)
    {
        if (ended)
            return ::testing::AssertionFailure() << "the game ended while waiting for " << what;
        if (!seen)
            return ::testing::AssertionFailure() << what << " not seen after " << INPUT_ATTEMPTS << " inputs";
        return ::testing::AssertionSuccess();
    }

    // A command key that asks for a new map: its scramble starts at once.
    ::testing::AssertionResult press_for_new_map(KeySym k)
    {
        screen_shot before(x.display());
        return act_until([&] { press_key(x.display(), k); },
                         [&](const screen_shot &shown) { return board_differs(shown, before); }, "a new map");
    }

    // A click on the cell, given again while its effect does not show.
    ::testing::AssertionResult click_cell(cell c, const std::function<bool(const screen_shot &)> &effect,
                                          const std::string &what)
    {
        bool ended = false;
        bool seen = click_cell_until(x.display(), c, [&] { return look(effect, ended); }, INPUT_RETRY_S,
                                     INPUT_ATTEMPTS, STEP_LIMIT_S);
        return judged(seen, ended, what);
    }

    // Selects one cell, then swaps it with the other: a counted move. Each
    // click is seen to have acted (the selection box, the move count) before
    // the pointer moves on.
    ::testing::AssertionResult play_move(const cell_pair &move)
    {
        ::testing::AssertionResult selected =
            click_cell(move.a, [&](const screen_shot &shown) { return selected_at(shown, move.a); },
                       "the selection box on cell " + std::to_string(move.a.x) + "," + std::to_string(move.a.y));
        if (!selected)
            return selected;
        moves++;
        ::testing::AssertionResult counted = click_cell(
            move.b, [&](const screen_shot &shown) { return shown_moves(shown) == moves; },
            "Moves Used : " + std::to_string(moves));
        swap_in(expected, move);
        rest_pointer();
        return counted;
    }

    // Plays the moves in turn. Between two moves the board the last one
    // left is awaited, so that each click lands on settled tiles; what the
    // final move brings is for the caller to look for.
    ::testing::AssertionResult play_moves(const std::vector<cell_pair> &plan)
    {
        for (size_t i = 0; i < plan.size(); i++) {
            std::string which = "move " + std::to_string(i + 1) + " of " + std::to_string(plan.size());
            SCOPED_TRACE(which);
            ::testing::AssertionResult played = play_move(plan[i]);
            if (played && i + 1 < plan.size())
                played = wait_for_expected(STEP_LIMIT_S);
            if (!played)
                return played << " (" << which << ")";
        }
        return ::testing::AssertionSuccess();
    }

    // Waits for the message, and holds a button down the moment it shows:
    // the game keeps the message up until the button comes up, so the test
    // reads what is under it at leisure. The message showed after the last
    // look without it.
    ::testing::AssertionResult wait_for_message(message_kind kind, const std::string &what)
    {
        last_without_message = std::chrono::steady_clock::now();
        return wait_until(
            [&](const screen_shot &shown) {
                if (shown_message(shown) != kind) {
                    last_without_message = std::chrono::steady_clock::now();
                    return false;
                }
                button_down(x.display());
                return true;
            },
            STEP_LIMIT_S, what);
    }

    // The button held over the message comes up once the message's first
    // part, which takes no click, has passed; the message must then go at
    // once, well before the time it would have gone by itself. (With the
    // button held, a game that did not take it would wait all the same, in
    // the click it would then make of it: only the time tells them apart.)
    ::testing::AssertionResult dismiss_message()
    {
        while (seconds_since(last_without_message) < MESSAGE_TAKES_NO_CLICK_S + 0.1)
            pause_ms(10);
        button_up(x.display());
        bool gone = ::wait_until(STEP_LIMIT_S, [&] { return shown_message(message_area(x.display())) == NO_MESSAGE; },
                                 10);
        double shown_for = seconds_since(last_without_message);
        if (!gone)
            return ::testing::AssertionFailure() << "the message stayed after the button came up";
        if (shown_for > MESSAGE_GOES_BY_ITSELF_S - 0.1)
            return ::testing::AssertionFailure() << "the message went only after " << shown_for
                                                 << " s, as it goes by itself: the button did not end it";
        return ::testing::AssertionSuccess();
    }
    std::chrono::steady_clock::time_point last_without_message;

    // How a won or lost game goes on: the message clicked away, the next
    // map scrambled at `next_level`, and then ESC.
    void dismiss_message_play_on_and_quit(int next_level)
    {
        ASSERT_TRUE(dismiss_message());
        next_map(next_level);
        EXPECT_TRUE(wait_for_expected(STEP_LIMIT_S));
        quit();
    }

    void quit()
    {
        EXPECT_EQ(quit_with_escape(x.display(), *game), 0) << game->error_output();
    }

    // ---- the board by keys alone: the mouse stays where it rests ----

    ::testing::AssertionResult walk_to(cell c)
    {
        static const KeySym ARROWS[] = {XK_Left, XK_Right, XK_Up, XK_Down};
        if (walk_cursor_to(c, [&] { return screen_shot(x.display()); },
                           [&](arrow_key k) { press_key(x.display(), ARROWS[k]); }, INPUT_RETRY_S, STEP_LIMIT_S))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the arrow keys never brought the cursor to cell " << c.x << ","
                                             << c.y;
    }

    // The expected board, level and moves, but for the cell the cursor
    // covers, and still there a moment later.
    ::testing::AssertionResult wait_for_expected_under_cursor()
    {
        auto shows = [&](const screen_shot &shown) {
            return shown_level(shown) == expected_level && shown_moves(shown) == moves &&
                   board_matches_around(shown, looks[expected_theme], expected,
                                        hidden_cells{cursor_cell(shown), false, false});
        };
        return wait_until(
            [&](const screen_shot &shown) {
                if (!shows(shown))
                    return false;
                pause_ms(100);
                return shows(screen_shot(x.display()));
            },
            STEP_LIMIT_S, "the expected board under the keys' cursor");
    }

    // Enter on the first cell, seen selected there, its box over the cursor;
    // then Enter on the second, given again while the count does not show.
    ::testing::AssertionResult play_move_by_keys(const cell_pair &move)
    {
        bool selected = false;
        for (int attempt = 0; attempt < INPUT_ATTEMPTS && !selected; attempt++) {
            ::testing::AssertionResult walked = walk_to(move.a);
            if (!walked)
                return walked;
            press_key(x.display(), XK_Return);
            selected = ::wait_until(INPUT_RETRY_S, [&] { return selected_under_cursor(screen_shot(x.display()), move.a); });
        }
        if (!selected)
            return ::testing::AssertionFailure() << "Enter never selected cell " << move.a.x << "," << move.a.y;
        ::testing::AssertionResult walked = walk_to(move.b);
        if (!walked)
            return walked;
        moves++;
        ::testing::AssertionResult counted =
            act_until([&] { press_key(x.display(), XK_Return); },
                      [&](const screen_shot &shown) { return shown_moves(shown) == moves; },
                      "Moves Used : " + std::to_string(moves) + " after Enter");
        swap_in(expected, move);
        return counted;
    }
};

TEST_F(PinnedGame, RestoringTheNetworkWinsAndTheNextMapIsAtLevelOne)
{
    start();
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    std::vector<cell_pair> plan = winning_moves(map);
    ASSERT_GE(plan.size(), 2u);
    ASSERT_LE(plan.size(), 6u);
    ASSERT_TRUE(play_moves(plan));
    ASSERT_TRUE(is_solved(expected));
    ASSERT_TRUE(wait_for_message(WIN_MESSAGE, "the yellow YOU ARE A WINNER! box"));
    // Under it, the winning board with its powered cells outlined although
    // help mode is off, and the last move counted.
    hidden_cells left_out = {plan.back().b};
    EXPECT_TRUE(outlines_match(*last, powered_cells(expected), &left_out));
    EXPECT_EQ(shown_moves(*last), moves);
    EXPECT_EQ(shown_level(*last), 0);
    dismiss_message_play_on_and_quit(1);
}

// The same win with the keyboard alone: the arrows walk the game's cursor
// from cell to cell and Enter selects and swaps, the mouse resting off the
// board all the while; Enter held dismisses the win box. Then the mouse,
// moved, takes the pointer back.
TEST_F(PinnedGame, ArrowKeysAndEnterAloneRestoreTheNetworkThenTheMouseTakesOver)
{
    start();
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    std::vector<cell_pair> plan = winning_moves(map);
    ASSERT_GE(plan.size(), 2u);
    for (size_t i = 0; i < plan.size(); i++) {
        SCOPED_TRACE("move " + std::to_string(i + 1) + " of " + std::to_string(plan.size()));
        ASSERT_TRUE(play_move_by_keys(plan[i]));
        if (i + 1 < plan.size()) {
            ASSERT_TRUE(wait_for_expected_under_cursor());
        }
    }
    ASSERT_TRUE(is_solved(expected));
    last_without_message = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until(
        [&](const screen_shot &shown) {
            if (shown_message(shown) != WIN_MESSAGE) {
                last_without_message = std::chrono::steady_clock::now();
                return false;
            }
            key_down(x.display(), XK_Return);
            return true;
        },
        STEP_LIMIT_S, "the yellow YOU ARE A WINNER! box"));
    EXPECT_EQ(shown_moves(*last), moves);
    while (seconds_since(last_without_message) < MESSAGE_TAKES_NO_CLICK_S + 0.1)
        pause_ms(10);
    key_up(x.display(), XK_Return);
    EXPECT_TRUE(::wait_until(STEP_LIMIT_S, [&] { return shown_message(message_area(x.display())) == NO_MESSAGE; }))
        << "the win box stayed after Enter came up";
    EXPECT_LT(seconds_since(last_without_message), MESSAGE_GOES_BY_ITSELF_S - 0.1) << "Enter did not end the box";

    // The next map, with the keys' cursor on it; the mouse moved takes it.
    next_map(1);
    ASSERT_TRUE(wait_for_expected_under_cursor());
    cell held = cursor_cell(screen_shot(x.display()));
    EXPECT_TRUE(held.x == plan.back().b.x && held.y == plan.back().b.y)
        << "the keys' cursor is on cell " << held.x << "," << held.y << " on the next map";
    cell mouse_cell = {held.x == 3 ? 9 : 3, 5};
    ASSERT_TRUE(point_at(x.display(), mouse_cell.x * CELL_SIZE + 20, mouse_cell.y * CELL_SIZE + 20))
        << "the mouse, moved, never took the cursor";
    cell after = cursor_cell(screen_shot(x.display()));
    EXPECT_FALSE(after.x == held.x && after.y == held.y) << "the keys' cursor stayed after the mouse moved";
    quit();
}

TEST_F(PinnedGame, OneCountedMoveMoreThanLevelZeroAllowsLoses)
{
    start();
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    cell_pair pair;
    ASSERT_TRUE(losing_pair(map, pair));
    // The board stays unsolved throughout, and the move after the last that
    // level 0 allows loses.
    const int losing_move = moves_allowed_at(0) + 1;
    ASSERT_TRUE(play_moves(std::vector<cell_pair>(losing_move, pair)));
    ASSERT_TRUE(wait_for_message(LOSS_MESSAGE, "the black BETTER LUCK NEXT TIME! box"));
    // The seventh move was made all the same: the board under the box shows it.
    hidden_cells left_out = {pair.b};
    EXPECT_TRUE(board_matches_around(*last, looks[expected_theme], expected, left_out));
    EXPECT_TRUE(outlines_match(*last, grid{}, &left_out));
    EXPECT_EQ(shown_moves(*last), losing_move);
    // The level cannot go below 0; the next map comes all the same.
    dismiss_message_play_on_and_quit(0);
}

TEST_F(PinnedGame, F2AndF1ChangeTheLevelByOneStepAndSpaceGivesAFreshMap)
{
    start();
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    ASSERT_TRUE(press_for_new_map(XK_F2));
    next_map(LEVEL_STEP);
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    ASSERT_TRUE(press_for_new_map(XK_F1));
    next_map(0);
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));

    cell_pair pair;
    ASSERT_TRUE(losing_pair(map, pair));
    ASSERT_TRUE(play_move(pair));
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    ASSERT_TRUE(press_for_new_map(XK_space));
    next_map(0);
    EXPECT_TRUE(wait_for_expected(STEP_LIMIT_S));
    quit();
}

TEST_F(PinnedGame, F3OutlinesEveryPoweredCellInYellowAndF3AgainRemovesThem)
{
    start();
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    ASSERT_EQ(map.reached[map.generator.x][map.generator.y], 1);
    cell generator = map.generator;
    EXPECT_TRUE(act_until([&] { press_key(x.display(), XK_F3); },
                          [&](const screen_shot &shown) { return outlines_match(shown, map.reached); },
                          "yellow outlines on exactly the powered cells"));
    EXPECT_TRUE(act_until([&] { press_key(x.display(), XK_F3); },
                          [&](const screen_shot &shown) { return !outlined(shown, generator.x, generator.y); },
                          "the outlines gone"));
    EXPECT_TRUE(wait_for_expected(STEP_LIMIT_S));
    quit();
}

// R held from before a new map keeps its scramble at the first check after
// the counted swaps, the count of powered nodes shown, until R is up: the
// scrambled board is on the screen, and every quick press made meanwhile
// goes unseen.
TEST_F(PinnedGame, PressesDuringTheScrambleAreLost)
{
    start();
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    ASSERT_TRUE(raise_level_to(12));
    key_down(x.display(), XK_r);
    ASSERT_TRUE(press_for_new_map(XK_space));
    next_map(12);
    int nodes_powered = 0;
    for (int cx = 0; cx < BOARD_COLS; cx++)
        for (int cy = 0; cy < BOARD_ROWS; cy++)
            nodes_powered += map.scrambled[cx][cy] == TILE_NODE && map.reached[cx][cy] == 1;
    ASSERT_TRUE(wait_until([](const screen_shot &shown) { return shown_overlay(shown) >= 0; }, STEP_LIMIT_S,
                           "the count of powered nodes"));
    // The game is held at the check: the scramble has made its swaps.
    hidden_cells under_overlay;
    under_overlay.under_box = false;
    under_overlay.under_overlay = true;
    EXPECT_EQ(shown_overlay(*last), nodes_powered);
    EXPECT_TRUE(board_matches_around(*last, looks[expected_theme], map.scrambled, under_overlay))
        << "expected board:\n" << board_text(map.scrambled) << "board read from the screen:\n"
        << board_text(read_board(*last, looks[expected_theme]));
    EXPECT_FALSE(board_matches_around(*last, looks[expected_theme], map.solved, under_overlay))
        << "the scramble did not move a piece";
    screen_shot held = *last;
    storm_of_presses(x.display(), 6, REST_X, REST_Y);
    // Nothing is presented while R is held: the cursor does not follow the
    // pointer.
    move_pointer(x.display(), 600, 300);
    pause_ms(WATCH_FOR_NOTHING_MS);
    EXPECT_TRUE(same_board_area(held, screen_shot(x.display()))) << "the game drew while R was held";
    storm_of_presses(x.display(), 3, REST_X, REST_Y);
    key_up(x.display(), XK_r);

    // The level, the moves, help mode, the selection and the board are as
    // the scramble left them.
    EXPECT_TRUE(wait_for_expected(STEP_LIMIT_S));
    ASSERT_TRUE(last);
    EXPECT_EQ(outlined_cells(*last), 0);
    EXPECT_EQ(selected_cells(*last), 0);
    EXPECT_EQ(shown_message(*last), NO_MESSAGE);
    quit();
}

TEST_F(PinnedGame, EscapeHeldThroughAScrambleEndsTheGameWithStatusZero)
{
    start();
    ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    // A high level makes a long scramble.
    ASSERT_TRUE(raise_level_to(28));
    // The screen at the moment ESC goes down, nothing done between the two,
    // must show the scramble under way. The map is predicted before it is
    // asked for, so nothing slow stands between the scramble's first sight
    // and ESC; should the scramble still have ended first, it is asked for again.
    std::unique_ptr<screen_shot> at_escape;
    for (int attempt = 0; attempt < INPUT_ATTEMPTS && !at_escape; attempt++) {
        next_map(expected_level);
        ASSERT_TRUE(press_for_new_map(XK_space));
        auto shown = std::make_unique<screen_shot>(x.display());
        if (read_board(*shown, looks[expected_theme]) != expected)
            at_escape = std::move(shown);
        else
            ASSERT_TRUE(wait_for_expected(STEP_LIMIT_S));
    }
    ASSERT_TRUE(at_escape) << "every scramble had ended before ESC could go down";
    EXPECT_EQ(quit_with_escape(x.display(), *game), 0) << game->error_output();
}

}  // namespace
