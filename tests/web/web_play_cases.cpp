// The board played in the page: its first frame, the level keys and help
// mode; the mouse's clicks, a swap, the loss box, and clicks at other sizes
// of the canvas; the arrow keys and Enter, and a gamepad; touch taps and the
// page's buttons, the count with one finger and full screen.

#include <gtest/gtest.h>

#include "web_cases.h"

// ---- the first frame, the level keys, and the board by the mouse ------------------

void first_frame_shows_a_themed_board(browser_test &t)
{
    screen_shot first = still_board(t.browser);
    EXPECT_EQ(shown_level(first), 0);
    EXPECT_EQ(shown_moves(first), 0);
    page_says_what_the_canvas_shows(t.browser, 0, 0);
    shown_board read;
    ASSERT_TRUE(read_whole_board(first, read));
    EXPECT_EQ(count_cells([&](cell c) { return read.codes[c.x][c.y] == TILE_GENERATOR; }), 1);
    EXPECT_EQ(count_cells([&](cell c) { return read.codes[c.x][c.y] == TILE_NODE; }), NODE_COUNT);
    bool solved = true;
    powered_cells(read.codes, &solved);
    EXPECT_FALSE(solved) << "the first map shows unscrambled";
}

void level_keys_and_help_mode(browser_test &t)
{
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; }))
        << "F2 never showed level " << LEVEL_STEP;
    screen_shot map = still_board(t.browser);
    EXPECT_EQ(shown_moves(map), 0);
    shown_board read;
    ASSERT_TRUE(read_whole_board(map, read));
    grid reached = powered_cells(read.codes);

    ASSERT_TRUE(press_key_until(t.browser, KEY_F3, [&] { return outlined_cells(canvas_shot(t.browser)) > 0; }))
        << "F3 never showed an outline";
    screen_shot help = still_board(t.browser);
    EXPECT_TRUE(outlines_match(help, reached)) << "the outlines are not on the cells the game's check powers\n"
                                               << board_text(reached);
    EXPECT_TRUE(press_key_until(t.browser, KEY_F3, [&] { return outlined_cells(still_board(t.browser)) == 0; }))
        << "F3 again never took the outlines away";
    EXPECT_TRUE(press_key_until(t.browser, KEY_F1, [&] { return shown_level(status_lines(t.browser)) == 0; }))
        << "F1 never showed level 0";
}

namespace {

// After the swap: one move, no selection, the two cells exchanged.
void board_shows_the_swap(web_browser &browser, const shown_board &before, cell a, cell b)
{
    screen_shot after = still_board(browser);
    EXPECT_EQ(shown_moves(after), 1);
    EXPECT_EQ(selected_cells(after), 0);
    grid expected = before.codes;
    std::swap(expected[a.x][a.y], expected[b.x][b.y]);
    EXPECT_TRUE(board_matches_around(after, before.look, expected, hidden_cells{{-2, -2}, false, false}))
        << "after the swap:\n"
        << board_text(read_board(after, before.look));
}

}  // namespace

void a_click_selects_and_a_second_swaps(browser_test &t)
{
    shown_board read;
    ASSERT_TRUE(read_whole_board(still_board(t.browser), read));
    cell a, b;
    ASSERT_TRUE(losing_pair(read.codes, a, b)) << board_text(read.codes);
    swap_cells_shown(t.browser, MOUSE, a, b, 1);
    board_shows_the_swap(t.browser, read, a, b);
}

void one_swap_too_many_brings_the_loss_box(browser_test &t)
{
    shown_board read;
    ASSERT_TRUE(read_whole_board(still_board(t.browser), read));
    cell a, b;
    ASSERT_TRUE(losing_pair(read.codes, a, b)) << board_text(read.codes);
    lose_the_map(t.browser, MOUSE, a, b, 0, 0, [] {});
}

void clicks_land_at_other_canvas_sizes(browser_test &t)
{
    shown_board read;
    ASSERT_TRUE(read_whole_board(still_board(t.browser), read));
    cell a, b;
    ASSERT_TRUE(losing_pair(read.codes, a, b));
    // Smaller than the game's screen, then larger; the cell aimed at is
    // selected, and a tap on it again lets it go.
    const int sizes[2][2] = {{700, 600}, {1700, 1100}};
    shown_rect before = canvas_rect(t.browser);
    for (const auto &size : sizes) {
        t.browser.set_window_size(size[0], size[1]);
        ASSERT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] { return canvas_rect(t.browser).width != before.width; }))
            << "the canvas kept its size in a window of " << size[0] << " x " << size[1];
        before = canvas_rect(t.browser);
        EXPECT_NEAR(before.width * 3, before.height * 4, 4) << "the canvas lost its 4:3 shape";
        for (cell c : {a, b}) {
            EXPECT_TRUE(tap_cell_until(t.browser, MOUSE, c, [&] { return selected_now(t.browser, c); }))
                << "cell " << c.x << "," << c.y << " never showed selected at " << before.width << " x "
                << before.height;
            EXPECT_EQ(selected_cells(canvas_shot(t.browser)), 1);
            EXPECT_TRUE(tap_cell_until(t.browser, MOUSE, c, [&] { return !selected_now(t.browser, c); }));
        }
    }
    EXPECT_EQ(shown_moves(still_board(t.browser)), 0);
    t.browser.set_window_size(WINDOW_W, WINDOW_H);
}

// ---- the board by keys, and by a gamepad -----------------------------------------

namespace {

// The arrows and Enter, as the page gets them from the keyboard or from a
// pad's D-pad and A.
struct board_keys {
    std::function<void(arrow_key)> arrow;
    std::function<void()> enter;
};

bool walk_in_page(web_browser &browser, const board_keys &keys, cell c)
{
    return walk_cursor_to(c, [&] { return canvas_shot(browser); }, keys.arrow, BROWSER_INPUT_RETRY_S,
                          BROWSER_STEP_LIMIT_S);
}

// `a` selected and swapped with `b` by the keys alone, the mouse resting off
// the board: Enter at `a` seen to have selected it there, its box over the
// cursor, then Enter at `b` given again while the move count does not show.
void swap_by_keys(web_browser &browser, const board_keys &keys, cell a, cell b, int moves_after)
{
    bool selected = false;
    for (int attempt = 0; attempt < INPUT_ATTEMPTS && !selected; attempt++) {
        ASSERT_TRUE(walk_in_page(browser, keys, a)) << "the cursor never came to cell " << a.x << "," << a.y;
        keys.enter();
        selected = wait_until(BROWSER_INPUT_RETRY_S, [&] {
            return selected_under_cursor(canvas_shot(browser, a.x * CELL_SIZE, a.y * CELL_SIZE, CELL_SIZE, CELL_SIZE), a);
        });
    }
    ASSERT_TRUE(selected) << "Enter never selected cell " << a.x << "," << a.y;
    ASSERT_TRUE(walk_in_page(browser, keys, b)) << "the cursor never came to cell " << b.x << "," << b.y;
    ASSERT_TRUE(give_until_seen(keys.enter, [&] { return moves_shown(browser, moves_after); }, BROWSER_INPUT_RETRY_S,
                                INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S))
        << "the move count never reached " << moves_after;
}

// The mouse, moved off the board, takes the pointer back from the keys: their
// cursor goes from the board. (A move and back within a frame the game does
// not see, so each try goes to another spot.)
bool mouse_takes_the_pointer(web_browser &browser)
{
    int spot = 0;
    return give_until_seen(
        [&] {
            shown_rect r = canvas_rect(browser);
            move_pointer_to(browser, MOUSE, viewport_x(r, REST_X - 16 - 4 * spot++), viewport_y(r, REST_Y));
        },
        [&] { return cursor_cell(canvas_shot(browser)).x < 0; }, BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS,
        BROWSER_STEP_LIMIT_S);
}

// Whether the page kept each arrow and Enter from the browser (which would
// scroll the page with them), as a listener after the page's own sees.
const char *const WATCH_BOARD_KEYS = R"(
window.velkor_test_keys = { seen: 0, kept: 0 };
window.addEventListener('keydown', function(event) {
    if (/^Arrow|Enter$/.test(event.code)) {
        velkor_test_keys.seen++;
        velkor_test_keys.kept += event.defaultPrevented ? 1 : 0;
    }
});
)";

// A pair swapped by `keys` alone once `ready` has run in the page; then the
// mouse takes the pointer back and the board shows the swap.
void keys_swap_a_pair(browser_test &t, const char *ready, const board_keys &keys)
{
    shown_board read;
    ASSERT_TRUE(read_whole_board(still_board(t.browser), read));
    cell a, b;
    ASSERT_TRUE(losing_pair(read.codes, a, b)) << board_text(read.codes);
    t.browser.execute(ready);
    swap_by_keys(t.browser, keys, a, b, 1);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_TRUE(mouse_takes_the_pointer(t.browser)) << "the keys' cursor stayed on the board after the mouse moved";
    board_shows_the_swap(t.browser, read, a, b);
}

}  // namespace

void keys_select_and_swap(browser_test &t)
{
    static const std::string *const ARROWS[] = {&KEY_LEFT, &KEY_RIGHT, &KEY_UP, &KEY_DOWN};
    board_keys keyboard = {[&](arrow_key k) { press_key(t.browser, *ARROWS[k]); },
                           [&] { press_key(t.browser, KEY_ENTER); }};
    keys_swap_a_pair(t, WATCH_BOARD_KEYS, keyboard);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    json keys = t.browser.execute("return window.velkor_test_keys;");
    EXPECT_GT(keys["seen"].get<int>(), 2);
    EXPECT_EQ(keys["kept"], keys["seen"]) << "the page left arrows or Enter to the browser: " << keys.dump();
}

namespace {

// A stand-in for the browser's gamepad interface, the only way to press a
// pad in a browser with no display: one pad of the standard mapping, whose
// buttons the test presses, and the browser's word that it is connected.
// The page's own reading of it is what is tested.
const char *const STAND_IN_PAD = R"(
window.velkor_test_pad = { id: 'stand-in pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
                           buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) };
Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => [window.velkor_test_pad] });
window.dispatchEvent(new Event('gamepadconnected'));
)";

// A pad button held a while, as a thumb holds it, then let go.
const char *const PRESS_PAD_BUTTON = R"(
const [button, done] = arguments;
const held = window.velkor_test_pad.buttons[button];
held.pressed = true;
held.value = 1;
setTimeout(() => { held.pressed = false; held.value = 0; done(null); }, 120);
)";

const int PAD_A = 0, PAD_RB = 5, PAD_UP = 12, PAD_DOWN = 13, PAD_LEFT = 14, PAD_RIGHT = 15;

}  // namespace

void a_gamepad_selects_and_swaps(browser_test &t)
{
    auto press = [&](int button) { t.browser.execute_async(PRESS_PAD_BUTTON, json::array({button})); };
    static const int D_PAD[] = {PAD_LEFT, PAD_RIGHT, PAD_UP, PAD_DOWN};
    board_keys pad = {[&](arrow_key k) { press(D_PAD[k]); }, [&] { press(PAD_A); }};
    keys_swap_a_pair(t, STAND_IN_PAD, pad);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_TRUE(give_until_seen([&] { press(PAD_RB); }, [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; },
                                BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S))
        << "RB never showed level " << LEVEL_STEP;
}

// ---- the board by touch -----------------------------------------------------------

namespace {

// WebKit's driver gives a touch pointer's actions as mouse events: no
// touchstart reaches the page. Chromium's and Firefox's touch actions are
// real touches.
bool touches_are_real(web_engine engine)
{
    return engine != WEBKIT;
}

// MiniBrowser on the test's Xvfb has no window manager to give its window the
// screen's size: the page goes full screen at the window's size.
bool full_screen_resizes(web_engine engine)
{
    return engine != WEBKIT;
}

const char *const COUNT_TOUCHES = R"(
window.velkor_test_touches = 0;
window.addEventListener('touchstart', function() { window.velkor_test_touches++; }, true);
)";

}  // namespace

void touch_taps_and_the_page_buttons(browser_test &t)
{
    shown_board read;
    ASSERT_TRUE(read_whole_board(still_board(t.browser), read));
    cell a, b;
    ASSERT_TRUE(losing_pair(read.codes, a, b));
    t.browser.execute(COUNT_TOUCHES);
    EXPECT_TRUE(tap_cell_until(t.browser, TOUCH, a, [&] { return selected_now(t.browser, a); }))
        << "a touch tap never selected cell " << a.x << "," << a.y;
    if (touches_are_real(t.engine())) {
        EXPECT_GT(t.browser.execute("return window.velkor_test_touches;").get<int>(), 0)
            << "the tap reached the game with no touchstart: not as a touch";
    }
    EXPECT_TRUE(tap_cell_until(t.browser, TOUCH, a, [&] { return !selected_now(t.browser, a); }));

    EXPECT_TRUE(tap_button_until(t, "#key-f2", [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; }));
    screen_shot map = still_board(t.browser);
    EXPECT_TRUE(tap_button_until(t, "#key-space", [&] { return board_differs(map, canvas_shot(t.browser)); }))
        << "#key-space never brought a new map";
    EXPECT_EQ(shown_level(still_board(t.browser)), LEVEL_STEP);
    EXPECT_TRUE(tap_button_until(t, "#key-f3", [&] { return outlined_cells(canvas_shot(t.browser)) > 0; }));
    EXPECT_TRUE(tap_button_until(t, "#key-f3", [&] { return outlined_cells(still_board(t.browser)) == 0; }));
    EXPECT_TRUE(tap_button_until(t, "#key-f1", [&] { return shown_level(status_lines(t.browser)) == 0; }));

    // The count with one finger, on a cell of the map now shown.
    shown_board now;
    ASSERT_TRUE(read_whole_board(still_board(t.browser), now));
    ASSERT_TRUE(losing_pair(now.codes, a, b)) << board_text(now.codes);
    count_with_one_finger(t, a, powered_nodes_of(now.codes), [] {});
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_TRUE(tap_cell_until(t.browser, TOUCH, a, [&] { return !selected_now(t.browser, a); }));

    // Full screen: the canvas at the screen's size (in WebKit, at the
    // window's: full_screen_resizes), and a tap still lands.
    shown_rect windowed = canvas_rect(t.browser);
    tap_button(t, "#fullscreen");
    EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] {
        return t.browser.execute("return document.fullscreenElement !== null;").get<bool>() &&
               (canvas_rect(t.browser).width != windowed.width || !full_screen_resizes(t.engine()));
    })) << "#fullscreen never showed the game full screen";
    EXPECT_TRUE(tap_cell_until(t.browser, TOUCH, b, [&] { return selected_now(t.browser, b); }))
        << "a touch tap in full screen never selected cell " << b.x << "," << b.y;
    // The page's bar, with its text and buttons, stays in the full-screen view.
    EXPECT_EQ(t.browser.execute("const shown = document.fullscreenElement;"
                                "return !!shown && shown.contains(document.getElementById('bar')) &&"
                                "       shown.contains(document.getElementById('play-status')) &&"
                                "       shown.contains(document.getElementById('touch-keys'));"),
              true)
        << "the full-screen view leaves out the page's bar or buttons";
}
