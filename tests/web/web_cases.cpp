// The steps the browser cases share, on the game in the page.
#include <gtest/gtest.h>

#include <cstdlib>

#include "web_cases.h"

// Drives the game in the page and judges each step by what the canvas or page shows afterwards,
// not by the input having been sent. An input goes to give_until_seen together with a check of its
// effect, and cells become viewport points through the canvas's current rectangle. The board
// functions work on tile codes alone, without a browser. The longer steps at the end build on both
// the taps and the reads, and expect a page where open_game has already seen the status lines.
std::string site_folder()
{
    // The environment variable wins over the path compiled in under the same name; set but empty,
    // it counts as not set.
    const char *named = getenv("VELKOR_WEB_SITE");
    return named && *named ? named : VELKOR_WEB_SITE;
}

// ---- the game in the page, driven ----------------------------------------------

bool open_game(web_browser &browser, const std::string &url)
{
    browser.navigate(url);
    // Navigation coming back does not mean the game runs, so its level must be readable too.
    // Polling may start early: a canvas not there yet reads as black.
    return wait_until(PAGE_LIMIT_S, [&] { return shown_level(status_lines(browser)) >= 0; });
}

namespace {

// The mouse comes to rest from a pixel aside: Firefox sends a page no move
// for a pointer already where it is asked to go, and a new page's game
// draws its cursor where it starts until the pointer moves.
void rest_mouse(web_browser &browser)
{
    shown_rect r = canvas_rect(browser);
    move_pointer_to(browser, MOUSE, viewport_x(r, REST_X) - 1, viewport_y(r, REST_Y));
    move_pointer_to(browser, MOUSE, viewport_x(r, REST_X), viewport_y(r, REST_Y));
}

}  // namespace

screen_shot still_board(web_browser &browser)
{
    rest_mouse(browser);
    screen_shot still = canvas_shot(browser);
    // Stillness alone would accept a blank canvas, so the level must be readable as well. A
    // timeout is a non-fatal failure: the caller still gets a frame and goes on.
    EXPECT_TRUE(wait_for_still([&] { return canvas_shot(browser); }, still, BROWSER_STEP_LIMIT_S, CANVAS_QUIET_MS,
                               [](const screen_shot &now) { return shown_level(now) >= 0; }))
        << "the canvas never stood still with its status lines";
    return still;
}

bool press_key_until(web_browser &browser, const std::string &key, const std::function<bool()> &effect)
{
    return give_until_seen([&] { press_key(browser, key); }, effect, BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S);
}

bool tap_cell_until(web_browser &browser, pointer_kind kind, cell c, const std::function<bool()> &effect)
{
    bool seen = give_until_seen(
        [&] {
            // Measured inside the lambda, so that a repeated tap still hits the cell if the page
            // has scrolled or changed its layout since the last one.
            shown_rect r = canvas_rect(browser);
            tap_at(browser, kind, viewport_x(r, cell_click_x(c)), viewport_y(r, cell_click_y(c)));
        },
        effect, BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S);
    // Done for touch too, and whether or not the effect was seen: later reads and hold_press count
    // on the mouse being off the board.
    rest_mouse(browser);
    return seen;
}

bool selected_now(web_browser &browser, cell c)
{
    // Only this cell's square is read and the rest of the shot is black, so the shot can answer
    // for no other cell.
    return selected_at(canvas_shot(browser, c.x * CELL_SIZE, c.y * CELL_SIZE, CELL_SIZE, CELL_SIZE), c);
}

bool moves_shown(web_browser &browser, int moves)
{
    return shown_moves(status_lines(browser)) == moves;
}

void tap_button(browser_test &t, const std::string &selector)
{
    // A tap lands at a viewport position, so the button must be in view. "nearest" scrolls no
    // further than needed, but the canvas may still move.
    t.browser.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'nearest'});", {selector});
    tap_element(t.browser, TOUCH, t.browser.element(selector));
}

bool tap_button_until(browser_test &t, const std::string &selector, const std::function<bool()> &effect)
{
    return give_until_seen([&] { tap_button(t, selector); }, effect, BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S);
}

// ---- the board, read and reasoned about with the game's own code ------------------

bool losing_pair(const grid &codes, cell &a, cell &b)
{
    // Tries side-by-side pairs row by row and takes the first that leaves the board unsolved, a on
    // the left and b on the right. With no such pair, a and b stay untouched.
    for (int y = 0; y < BOARD_ROWS; y++)
        for (int x = 0; x + 1 < BOARD_COLS; x++) {
            int left = codes[x][y], right = codes[x + 1][y];
            // Swapping equal tiles would change nothing, and fixed tiles are left out.
            if (left == right || is_fixed_tile(left) || is_fixed_tile(right))
                continue;
            grid swapped = codes;
            std::swap(swapped[x][y], swapped[x + 1][y]);
            bool solved = true;
            powered_cells(swapped, &solved);
            if (!solved) {
                a = {x, y};
                b = {x + 1, y};
                return true;
            }
        }
    return false;
}

int powered_nodes_of(const grid &codes)
{
    grid reached = powered_cells(codes);
    return count_cells([&](cell c) { return codes[c.x][c.y] == TILE_NODE && reached[c.x][c.y] == 1; });
}

void swap_cells_shown(web_browser &browser, pointer_kind kind, cell a, cell b, int moves_after)
{
    // The selection must show before the second tap, which then completes the swap. A failed
    // ASSERT returns from this function only, so callers have to check for it themselves.
    ASSERT_TRUE(tap_cell_until(browser, kind, a, [&] { return selected_now(browser, a); }))
        << "cell " << a.x << "," << a.y << " never showed selected";
    ASSERT_TRUE(tap_cell_until(browser, kind, b, [&] { return moves_shown(browser, moves_after); }))
        << "the move count never reached " << moves_after;
}

// ---- steps of more than one case --------------------------------------------------

namespace {

// A press held, by the pointer of that kind, where the mouse rests (off the
// board), until let go: a message that finds a press stays until it comes up.
void hold_press(web_browser &browser, pointer_kind kind)
{
    // The mouse needs no position here: the last tap_cell_until left it at rest. A finger has none
    // until it touches, so its point is worked out below.
    if (kind == MOUSE) {
        mouse_button_down(browser);
        return;
    }
    shown_rect r = canvas_rect(browser);
    browser.touch_down_at(viewport_x(r, REST_X), viewport_y(r, REST_Y));
}

void let_go_of_press(web_browser &browser, pointer_kind kind)
{
    if (kind == MOUSE)
        mouse_button_up(browser);
    else
        browser.touch_up();
}

// Whether the page's Count button shows itself held, to the eye (its
// style) and to a screen reader (aria-pressed), the one as the other.
const char *const COUNT_BUTTON_HELD = R"(
const button = document.getElementById('key-r');
const held = button.classList.contains('held');
return held === (button.getAttribute('aria-pressed') === 'true') ? held : null;
)";

}  // namespace

void lose_the_map(web_browser &browser, pointer_kind kind, cell a, cell b, int level, int moves_made,
                  const std::function<void()> &while_box)
{
    // One move past the allowance loses. With 10 allowed and none made, the loop shows moves 1 to
    // 10 and the swap after it is move 11; with 10 already made, the loop does nothing.
    const int moves_to_lose = moves_allowed_at(level) + 1;
    for (int move = moves_made + 1; move < moves_to_lose; move++)
        swap_cells_shown(browser, kind, move % 2 ? a : b, move % 2 ? b : a, move);
    // A fatal failure inside swap_cells_shown ends only that call, so it is picked up here before
    // the losing move.
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    swap_cells_shown(browser, kind, b, a, moves_to_lose);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    hold_press(browser, kind);
    bool box = watch_page_and_canvas(browser, [](const moment &now) { return now.box == LOSS_MESSAGE; });
    if (box)
        while_box();
    // Let go before the assertion on the box, which would otherwise return with the press still
    // down.
    let_go_of_press(browser, kind);
    ASSERT_TRUE(box) << "no loss box after " << moves_to_lose << " swaps";
    EXPECT_TRUE(watch_page_and_canvas(browser, [](const moment &now) { return now.box == NO_MESSAGE; }))
        << "the loss box stayed after the press came up";
    // A loss goes back one level, with no moves made: from 5 to 4, while level 0 stays at 0.
    const play_status next = {level > 0 ? level - 1 : 0, 0, moves_allowed_at(level > 0 ? level - 1 : 0)};
    EXPECT_TRUE(watch_page_and_canvas(browser, [&](const moment &now) { return now.canvas_status == next; }))
        << "no map at " << next << " after the loss";
    screen_shot after = still_board(browser);
    EXPECT_EQ(shown_moves(after), 0);
    EXPECT_EQ(shown_level(after), next.level);
}

void count_with_one_finger(browser_test &t, cell c, int nodes, const std::function<void()> &while_count)
{
    // Gives true, false, or null when style and aria-pressed disagree; null equals neither, so a
    // disagreement fails both kinds of check.
    auto held = [&] { return t.browser.execute(COUNT_BUTTON_HELD); };
    ASSERT_EQ(held(), false) << "Count shows held before it is tapped (or its style and aria-pressed disagree)";
    ASSERT_TRUE(tap_button_until(t, "#key-r", [&] { return held() == true; })) << "a tap on Count never held it";
    EXPECT_TRUE(tap_cell_until(t.browser, TOUCH, c, [&] { return shown_overlay(canvas_shot(t.browser, 0, 0, 128, 16)) >= 0; }))
        << "a tap on a cell with Count held never showed the count of powered nodes";
    // One reading serves the checks below, so the canvas's count and the page's are not taken from
    // different reads.
    moment now = read_moment(t.browser);
    EXPECT_EQ(now.count, nodes) << "the canvas's count";
    EXPECT_EQ(now.page.count, count_text(nodes)) << "the page's count";
    EXPECT_EQ(disagreement(now), "");
    // Count must outlast the tap on the cell, as while_count runs with it still held.
    EXPECT_EQ(held(), true) << "Count let go of R by itself";
    while_count();
    EXPECT_TRUE(tap_button_until(t, "#key-r", [&] { return held() == false; })) << "a second tap on Count never let it go";
    EXPECT_TRUE(watch_page_and_canvas(t.browser, [](const moment &m) { return m.count < 0; }))
        << "the count stayed after Count was tapped again";
}
