// The game's web page played in real browsers, one table of cases in each of
// three engines: Debian's headless chromium through chromedriver, WebKitGTK's
// MiniBrowser through WebKitWebDriver on an Xvfb of the test's own, and
// headless firefox-esr through its Marionette protocol. Real key, mouse and
// touch actions, the site served from 127.0.0.1 by the test. The canvas's
// pixels are read back into the same frames the X tests capture and judged
// by the same reading (screen_reading.cpp): what the desktop game shows, the
// page must show, in every engine.
//
// The tests wait on what the canvas or the page shows, never on how long the
// game takes, and give an input again while its effect does not show.
//
// Where an engine cannot do what a case asks, the case says so where it
// bends, and asks the rest of it all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "board/board.h"
#include "browser.h"
#include "engines.h"
#include "headless/headless.h"
#include "power/power.h"
#include "renderer_cpu.h"
#include "screen_reading.h"
#include "shell/input.h"
#include "site.h"
#include "time_limits.h"

namespace {

// A window larger than the canvas: the page shows it at its own size.
const int WINDOW_W = 1200, WINDOW_H = 950;
const int INPUT_ATTEMPTS = 5;
// The canvas stands still once two reads this far apart are the same.
const int CANVAS_QUIET_MS = 300;
// The idle page may use this share of a core, measured over this long.
const double IDLE_CORE_SHARE = 0.1, IDLE_MEASURE_S = 3;

// The site the cases play: the one the build names, or another one named
// for a run by VELKOR_WEB_SITE.
std::string site_folder()
{
    const char *named = getenv("VELKOR_WEB_SITE");
    return named && *named ? named : VELKOR_WEB_SITE;
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- the canvas, read back --------------------------------------------------------

// The canvas's RGBA bytes. WebDriver carries a script's answer at some
// 2 MB a second, so the page sends only the rows that changed since the
// last read of the same rectangle (when both sides still hold that read,
// told by its number), deflated and in base64. The bytes themselves come
// back unchanged.
const char *const READ_CANVAS = R"(
const [left, top, width, height, last_read, done] = arguments;
const canvas = document.getElementById('screen');
if (!canvas || canvas.width === 0 || canvas.height === 0)
    return done(null);
const pixels = new Uint32Array(canvas.getContext('2d').getImageData(left, top, width, height).data.buffer);
const reads = window.velkor_test_reads || (window.velkor_test_reads = new Map());
const key = [left, top, width, height].join(' ');
const before = reads.get(key);
const base = before && before.number === last_read ? before.pixels : null;
const rows = [];
for (let y = 0; y < height; y++) {
    let same = base !== null;
    for (let i = y * width, end = i + width; same && i < end; i++)
        same = pixels[i] === base[i];
    if (!same)
        rows.push(y);
}
reads.set(key, {number: last_read + 1, pixels: pixels});
const changed = new Uint8Array(rows.length * width * 4);
rows.forEach((y, n) => changed.set(new Uint8Array(pixels.buffer, y * width * 4, width * 4), n * width * 4));
new Response(new Blob([changed]).stream().pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer().then(packed => {
    const bytes = new Uint8Array(packed);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    done([canvas.width, canvas.height, last_read + 1, rows, btoa(text)]);
});
)";

// The last read of each rectangle, as the page holds it too.
struct canvas_read {
    int number = 0;
    std::vector<unsigned char> rgba;
};

std::vector<unsigned char> from_base64(const std::string &text)
{
    static const std::string DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        size_t digit = DIGITS.find(c);
        if (digit == std::string::npos)
            continue;  // the padding
        bits = bits << 6 | (unsigned)digit;
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back((unsigned char)(bits >> count & 255));
        }
    }
    return bytes;
}

// Raw deflate (no header), as CompressionStream('deflate-raw') writes it,
// into exactly `size` bytes; false when it does not fill them.
bool inflate_into(const std::vector<unsigned char> &packed, std::vector<unsigned char> &bytes, size_t size)
{
    bytes.assign(size, 0);
    if (size == 0)
        return true;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = const_cast<unsigned char *>(packed.data());
    stream.avail_in = (uInt)packed.size();
    stream.next_out = bytes.data();
    stream.avail_out = (uInt)size;
    int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return status == Z_STREAM_END && stream.avail_out == 0;
}

// The canvas as a frame of the game's screen; only the rectangle given is
// read (the rest reads black), as an X capture of a rectangle does. A canvas
// not there yet reads all black.
screen_shot canvas_shot(web_browser &browser, int left = 0, int top = 0, int width = SCREEN_WIDTH,
                        int height = SCREEN_HEIGHT)
{
    static std::map<std::string, canvas_read> reads;
    canvas_read &last = reads[std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(width) + " " +
                              std::to_string(height)];
    json read = browser.execute_async(READ_CANVAS, {left, top, width, height, last.number});
    if (read.is_null())
        return screen_shot(SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0, 0, 0, nullptr);
    const json &rows = read[3];
    const size_t row_bytes = (size_t)width * 4;
    std::vector<unsigned char> changed;
    if (!inflate_into(from_base64(read[4].get<std::string>()), changed, rows.size() * row_bytes))
        throw std::runtime_error("the canvas's pixels did not come back whole");
    last.rgba.resize(row_bytes * height);
    for (size_t n = 0; n < rows.size(); n++)
        std::copy_n(changed.begin() + n * row_bytes, row_bytes, last.rgba.begin() + rows[n].get<size_t>() * row_bytes);
    last.number = read[2];
    return screen_shot(read[0], read[1], left, top, width, height, last.rgba.data());
}

// The status lines alone: quick to read while polling.
screen_shot status_lines(web_browser &browser)
{
    return canvas_shot(browser, 0, STATUS_LINE_1_Y, SCREEN_WIDTH, STATUS_LINE_2_Y + 8 - STATUS_LINE_1_Y);
}

// The middle of the screen, where the win and loss boxes show.
screen_shot message_area(web_browser &browser)
{
    return canvas_shot(browser, SCREEN_WIDTH / 2 - 112, SCREEN_HEIGHT / 2 - 24, 224, 48);
}

// ---- the page ------------------------------------------------------------------

// Where the canvas shows on the page, in CSS pixels of the viewport.
struct shown_rect {
    double left, top, width, height;
};

shown_rect canvas_rect(web_browser &browser)
{
    json r = browser.execute(
        "const r = document.getElementById('screen').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height];");
    return {r[0], r[1], r[2], r[3]};
}

// The viewport point over the game's pixel (x, y): the middle of that pixel
// as the canvas shows it, scaled from 1024 x 768 to the shown size.
int viewport_x(const shown_rect &r, int x)
{
    return (int)(r.left + (x + 0.5) * r.width / SCREEN_WIDTH);
}

int viewport_y(const shown_rect &r, int y)
{
    return (int)(r.top + (y + 0.5) * r.height / SCREEN_HEIGHT);
}

std::string element_text(web_browser &browser, const std::string &selector)
{
    json text = browser.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                                {selector});
    return text.is_string() ? text.get<std::string>() : "";
}

bool element_visible(web_browser &browser, const std::string &selector)
{
    return browser.execute("const e = document.querySelector(arguments[0]);"
                           "return !!e && e.getClientRects().length > 0 &&"
                           "       getComputedStyle(e).visibility !== 'hidden';",
                           {selector}) == true;  // null while one document gives way to the next (Firefox)
}

// The errors a page met, gathered over the whole test from two places: the
// page's own record (page.js keeps its uncaught errors, files it could not
// load, rejections nobody handled and console.error calls in page_errors),
// read in every engine and emptied as it is read; and the browser's console,
// where the engine's driver reads it (Chromium). A page's record goes with
// the page: it is read before the page goes.
struct error_record {
    std::vector<std::string> page, console;

    void gather(web_browser &browser)
    {
        json kept = browser.execute("return window.page_errors ? window.page_errors.splice(0) : null;");
        const std::string none = "(the page keeps no record of its errors: page.js did not run)";
        if (kept.is_null() && std::find(page.begin(), page.end(), none) == page.end())
            page.push_back(none);
        for (const json &error : kept.is_array() ? kept : json::array())
            page.push_back(error.is_string() ? error.get<std::string>() : error.dump());
        for (const std::string &error : browser.console_errors())
            console.push_back(error);
    }
};

std::string listed(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += "\n  " + line;
    return all;
}

// ---- the game in the page, driven ----------------------------------------------

// Navigates and waits for the first frame's status lines.
bool open_game(web_browser &browser, const std::string &url)
{
    browser.navigate(url);
    return wait_until(PAGE_LIMIT_S, [&] { return shown_level(status_lines(browser)) >= 0; });
}

// The mouse comes to rest from a pixel aside: Firefox sends a page no move
// for a pointer already where it is asked to go, and a new page's game
// draws its cursor where it starts until the pointer moves.
void rest_mouse(web_browser &browser)
{
    shown_rect r = canvas_rect(browser);
    move_pointer_to(browser, MOUSE, viewport_x(r, REST_X) - 1, viewport_y(r, REST_Y));
    move_pointer_to(browser, MOUSE, viewport_x(r, REST_X), viewport_y(r, REST_Y));
}

// The mouse at rest and the canvas still with the status lines readable: no
// slide or scramble runs.
screen_shot still_board(web_browser &browser)
{
    rest_mouse(browser);
    screen_shot still = canvas_shot(browser);
    EXPECT_TRUE(wait_for_still([&] { return canvas_shot(browser); }, still, BROWSER_STEP_LIMIT_S, CANVAS_QUIET_MS,
                               [](const screen_shot &now) { return shown_level(now) >= 0; }))
        << "the canvas never stood still with its status lines";
    return still;
}

// A press of `key`, given again while `effect` does not show.
bool press_key_until(web_browser &browser, const std::string &key, const std::function<bool()> &effect)
{
    return give_until_seen([&] { press_key(browser, key); }, effect, BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S);
}

// A tap of the pointer of that kind on cell `c` at its lower right (where
// the game's cursor leaves the selection box's top and left sides in view),
// given again while `effect` does not show. The mouse then goes back to rest.
bool tap_cell_until(web_browser &browser, pointer_kind kind, cell c, const std::function<bool()> &effect)
{
    bool seen = give_until_seen(
        [&] {
            shown_rect r = canvas_rect(browser);
            tap_at(browser, kind, viewport_x(r, cell_click_x(c)), viewport_y(r, cell_click_y(c)));
        },
        effect, BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S);
    rest_mouse(browser);
    return seen;
}

// The selection box of cell `c`, read from the cell alone.
bool selected_now(web_browser &browser, cell c)
{
    return selected_at(canvas_shot(browser, c.x * CELL_SIZE, c.y * CELL_SIZE, CELL_SIZE, CELL_SIZE), c);
}

bool moves_shown(web_browser &browser, int moves)
{
    return shown_moves(status_lines(browser)) == moves;
}

// ---- the board, read and reasoned about with the game's own code ------------------

// The theme the canvas shows and its look, read with the game's own loader.
struct shown_board {
    int theme = -1;
    theme_look look;
    grid codes{};
};

// Reads every cell of a still board; false (with the reason given to gtest)
// when the theme or a cell cannot be read.
bool read_shown_board(const screen_shot &shot, shown_board &board_read)
{
    board_read.theme = shown_theme(shot);
    if (board_read.theme < 0) {
        ADD_FAILURE() << "no theme's floor shows on the board";
        return false;
    }
    std::string failure = read_theme_look(board_read.theme, board_read.look);
    if (!failure.empty()) {
        ADD_FAILURE() << "theme " << board_read.theme << ": " << failure;
        return false;
    }
    board_read.codes = read_board(shot, board_read.look);
    int unread = count_cells([&](cell c) { return board_read.codes[c.x][c.y] < 0; });
    EXPECT_EQ(unread, 0) << board_text(board_read.codes);
    return unread == 0;
}

// Two neighbouring cells that both move, hold different codes (so their
// swap counts a move) and whose swap leaves the network broken: a swap that
// can be made back and forth without a win.
bool losing_pair(const grid &codes, cell &a, cell &b)
{
    for (int y = 0; y < BOARD_ROWS; y++)
        for (int x = 0; x + 1 < BOARD_COLS; x++) {
            int left = codes[x][y], right = codes[x + 1][y];
            if (left == right || is_fixed_tile(left) || is_fixed_tile(right))
                continue;
            grid swapped = codes;
            std::swap(swapped[x][y], swapped[x + 1][y]);
            bool solved = true;
            powered_cells(swapped, generator_of(swapped), &solved);
            if (!solved) {
                a = {x, y};
                b = {x + 1, y};
                return true;
            }
        }
    return false;
}

// A swap of `a` and `b` with the pointer of that kind: `a` selected, then
// `b` tapped until the move count reaches `moves_after`.
void swap_cells_shown(web_browser &browser, pointer_kind kind, cell a, cell b, int moves_after)
{
    ASSERT_TRUE(tap_cell_until(browser, kind, a, [&] { return selected_now(browser, a); }))
        << "cell " << a.x << "," << a.y << " never showed selected";
    ASSERT_TRUE(tap_cell_until(browser, kind, b, [&] { return moves_shown(browser, moves_after); }))
        << "the move count never reached " << moves_after;
}

// ---- the cases ------------------------------------------------------------------

// What a case works with: the browser, on a fresh page of the site, and the
// page's errors gathered over the case.
struct browser_test {
    web_browser &browser;
    error_record &errors;
    web_engine engine() const { return browser.engine(); }
};

void first_frame_shows_a_themed_board(browser_test &t)
{
    screen_shot first = still_board(t.browser);
    EXPECT_EQ(shown_level(first), 0);
    EXPECT_EQ(shown_moves(first), 0);
    shown_board read;
    ASSERT_TRUE(read_shown_board(first, read));
    EXPECT_EQ(count_cells([&](cell c) { return read.codes[c.x][c.y] == TILE_GENERATOR; }), 1);
    EXPECT_EQ(count_cells([&](cell c) { return read.codes[c.x][c.y] == TILE_NODE; }), NODE_COUNT);
    bool solved = true;
    powered_cells(read.codes, generator_of(read.codes), &solved);
    EXPECT_FALSE(solved) << "the first map shows unscrambled";
}

void level_keys_and_help_mode(browser_test &t)
{
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; }))
        << "F2 never showed level " << LEVEL_STEP;
    screen_shot map = still_board(t.browser);
    EXPECT_EQ(shown_moves(map), 0);
    shown_board read;
    ASSERT_TRUE(read_shown_board(map, read));
    grid reached = powered_cells(read.codes, generator_of(read.codes));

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

void a_click_selects_and_a_second_swaps(browser_test &t)
{
    shown_board read;
    ASSERT_TRUE(read_shown_board(still_board(t.browser), read));
    cell a, b;
    ASSERT_TRUE(losing_pair(read.codes, a, b)) << board_text(read.codes);
    swap_cells_shown(t.browser, MOUSE, a, b, 1);
    screen_shot after = still_board(t.browser);
    EXPECT_EQ(shown_moves(after), 1);
    EXPECT_EQ(selected_cells(after), 0);
    grid expected = read.codes;
    std::swap(expected[a.x][a.y], expected[b.x][b.y]);
    EXPECT_TRUE(board_matches_around(after, read.look, expected, hidden_cells{{-2, -2}, false, false}))
        << "after the swap:\n"
        << board_text(read_board(after, read.look));
}

void one_swap_too_many_brings_the_loss_box(browser_test &t)
{
    shown_board read;
    ASSERT_TRUE(read_shown_board(still_board(t.browser), read));
    cell a, b;
    ASSERT_TRUE(losing_pair(read.codes, a, b)) << board_text(read.codes);
    const int moves_to_lose = moves_allowed_at(0) + 1;
    for (int move = 1; move < moves_to_lose; move++)
        swap_cells_shown(t.browser, MOUSE, move % 2 ? a : b, move % 2 ? b : a, move);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    // The last swap: its count shows before the box does, and a button held
    // from then keeps the box up until it is let go.
    swap_cells_shown(t.browser, MOUSE, b, a, moves_to_lose);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    mouse_button_down(t.browser);
    bool box = wait_until(BROWSER_STEP_LIMIT_S, [&] { return shown_message(message_area(t.browser)) == LOSS_MESSAGE; }, 10);
    mouse_button_up(t.browser);
    EXPECT_TRUE(box) << "no loss box after " << moves_to_lose << " swaps";
    // It goes, and a new map at level 0 follows.
    EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] { return shown_message(message_area(t.browser)) == NO_MESSAGE; }));
    screen_shot next = still_board(t.browser);
    EXPECT_EQ(shown_moves(next), 0);
    EXPECT_EQ(shown_level(next), 0);
}

void clicks_land_at_other_canvas_sizes(browser_test &t)
{
    shown_board read;
    ASSERT_TRUE(read_shown_board(still_board(t.browser), read));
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

// Taps an on-page button with a touch pointer, scrolled into view first.
void tap_button(browser_test &t, const std::string &selector)
{
    t.browser.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'nearest'});", {selector});
    tap_element(t.browser, TOUCH, t.browser.element(selector));
}

bool tap_button_until(browser_test &t, const std::string &selector, const std::function<bool()> &effect)
{
    return give_until_seen([&] { tap_button(t, selector); }, effect, BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S);
}

// WebKit's driver gives a touch pointer's actions as mouse events: no
// touchstart reaches the page, and its touch and its mouse are one pointer,
// so a touch held while the mouse taps is let go by the tap. Chromium's and
// Firefox's touch actions are real touches.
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

void touch_taps_and_the_page_buttons(browser_test &t)
{
    shown_board read;
    ASSERT_TRUE(read_shown_board(still_board(t.browser), read));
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

    // R held on its button over a check (a click on a cell of the map now
    // shown asks for one): the count of the nodes the game's check powers
    // shows until it is let go. In WebKit the mouse's tap would let go of
    // the touch (one pointer): R is held on the keyboard there.
    shown_board now;
    ASSERT_TRUE(read_shown_board(still_board(t.browser), now));
    ASSERT_TRUE(losing_pair(now.codes, a, b)) << board_text(now.codes);
    grid reached = powered_cells(now.codes, generator_of(now.codes));
    int nodes = count_cells([&](cell c) { return now.codes[c.x][c.y] == TILE_NODE && reached[c.x][c.y] == 1; });
    json r_button = t.browser.execute("const e = document.querySelector('#key-r');"
                                      "e.scrollIntoView({block: 'nearest'});"
                                      "const r = e.getBoundingClientRect();"
                                      "return [r.left + r.width / 2, r.top + r.height / 2];");
    auto overlay = [&] { return shown_overlay(canvas_shot(t.browser, 0, 0, 128, 16)); };
    if (touches_are_real(t.engine()))
        t.browser.touch_down_at(r_button[0], r_button[1]);
    else
        key_down(t.browser, "r");
    EXPECT_TRUE(tap_cell_until(t.browser, MOUSE, a, [&] { return overlay() >= 0; }))
        << "holding R over a check never showed the count of powered nodes";
    EXPECT_EQ(overlay(), nodes);
    if (touches_are_real(t.engine()))
        t.browser.touch_up();
    else
        key_up(t.browser, "r");
    EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] { return overlay() < 0; })) << "the count stayed after R came up";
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
}

void escape_ends_the_game(browser_test &t)
{
    EXPECT_FALSE(element_visible(t.browser, "#ended"));
    EXPECT_TRUE(press_key_until(t.browser, KEY_ESCAPE, [&] { return element_visible(t.browser, "#ended"); }))
        << "ESC never ended the game";
    EXPECT_NE(element_text(t.browser, "#ended").find("Velkor has ended"), std::string::npos)
        << element_text(t.browser, "#ended");
    ASSERT_TRUE(element_visible(t.browser, "#restart"));
    t.errors.gather(t.browser);
    // The page loads anew from #restart: the reads may meet the page
    // between two documents, and simply look again.
    tap_element(t.browser, MOUSE, t.browser.element("#restart"));
    EXPECT_TRUE(wait_until(PAGE_LIMIT_S, [&] {
        try {
            return !element_visible(t.browser, "#ended") && shown_level(status_lines(t.browser)) == 0;
        } catch (const std::runtime_error &) {
            return false;
        }
    })) << "#restart never brought a new game";
}

// A copy of the site with one picture of the "cpu" theme cut out: the game
// names it once a map of that theme is due, at start or after new maps.
void a_missing_picture_is_named(browser_test &t)
{
    const std::string picture = std::string(THEME_FOLDERS[0]) + "/corner.bmp";
    std::string copy = make_scratch_folder("velkor-web-site");
    std::string failure = copy_site_without(site_folder(), picture, copy + "/site");
    if (!failure.empty()) {
        remove_folder(copy);
        FAIL() << failure;
    }
    {
        site_server broken(copy + "/site");
        t.browser.navigate(broken.url());
        auto named = [&] { return element_text(t.browser, "#message").find(picture) != std::string::npos; };
        // Each map's theme is drawn at random: SPACE until the missing
        // one's map is due. Between presses: the message, or a map of
        // another theme standing still.
        auto settled = [&] {
            screen_shot still = canvas_shot(t.browser);
            return named() || wait_for_still([&] { return canvas_shot(t.browser); }, still, 1, CANVAS_QUIET_MS,
                                             [](const screen_shot &now) { return shown_level(now) >= 0; });
        };
        for (int map = 0; map < 40 && !named(); map++) {
            ASSERT_TRUE(wait_until(PAGE_LIMIT_S, settled)) << "neither the message nor a still map showed";
            screen_shot before = canvas_shot(t.browser);
            if (!named())
                give_until_seen([&] { press_key(t.browser, KEY_SPACE); },
                                [&] { return named() || board_differs(before, canvas_shot(t.browser)); },
                                BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S);
        }
        bool seen = wait_until(BROWSER_STEP_LIMIT_S, named);
        EXPECT_TRUE(seen) << "the page never named " << picture << "; #message: "
                          << element_text(t.browser, "#message");
    }
    remove_folder(copy);
}

// A server that holds back every theme file but the first one asked for:
// the game starts with its first map's theme alone. A map of another theme
// waits for its pictures on the board before it, the page's loading notice
// showing, and comes once they arrive.
void a_later_theme_is_waited_for(browser_test &t)
{
    std::string scratch = make_scratch_folder("velkor-web-held");
    std::string release = scratch + "/release";
    {
        site_server held(site_folder(), release);
        ASSERT_TRUE(open_game(t.browser, held.url())) << "no first frame while the other themes were held back";
        int first_theme = shown_theme(still_board(t.browser));
        ASSERT_GE(first_theme, 0) << "no theme's floor shows on the first board";
        auto waiting = [&] { return element_visible(t.browser, "#loading"); };
        EXPECT_FALSE(waiting()) << "the loading notice shows over the first map";
        // Each map's theme is drawn at random: SPACE until one of another theme is due.
        for (int map = 0; map < 40 && !waiting(); map++) {
            screen_shot before = still_board(t.browser);
            give_until_seen([&] { press_key(t.browser, KEY_SPACE); },
                            [&] { return waiting() || board_differs(before, canvas_shot(t.browser)); },
                            BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S);
        }
        ASSERT_TRUE(waiting()) << "40 maps came and none waited for a theme held back";
        EXPECT_EQ(shown_theme(canvas_shot(t.browser)), first_theme) << "the waiting game left its board";
        std::ofstream(release).put('\n');
        EXPECT_TRUE(wait_until(PAGE_LIMIT_S, [&] { return !waiting(); })) << "the theme's arrival never ended the wait";
        int next_theme = shown_theme(still_board(t.browser));
        EXPECT_GE(next_theme, 0) << "no theme's floor shows on the map that waited";
        EXPECT_NE(next_theme, first_theme) << "the map that waited shows the theme it had";
    }
    remove_folder(scratch);
}

// The page's renderers' share of a core over one window of IDLE_MEASURE_S,
// printed with each renderer's own.
double idle_share(browser_test &t)
{
    std::map<pid_t, long> start = renderer_ticks(t.browser.browser_process(), t.engine());
    if (start.empty())
        return -1;
    auto began = std::chrono::steady_clock::now();
    sleep_ms((int)(IDLE_MEASURE_S * 1000));
    std::map<pid_t, long> end = renderer_ticks(t.browser.browser_process(), t.engine());
    double seconds = seconds_since(began);
    double share = core_share(start, end, seconds);
    printf("[ idle ] the page's renderers used %.3f of a core over %.1f s of a still board:", share, seconds);
    for (const auto &[pid, ticks] : end)
        if (start.count(pid))
            printf(" %d used %.3f", pid, core_share({{pid, start[pid]}}, {{pid, ticks}}, seconds));
    printf("\n");
    return share;
}

// A page that keeps drawing or spinning uses its core in every window; a
// still one can still take a slice of one now and then (the collection of
// the test's own canvas reads, a machine too busy to run the renderer's
// earlier work in time), so it passes once one window stays under the bound.
void the_still_page_stays_idle(browser_test &t)
{
    const int WINDOWS = 4;
    still_board(t.browser);
    double share = -1;
    for (int window = 0; window < WINDOWS && !(share >= 0 && share < IDLE_CORE_SHARE); window++) {
        share = idle_share(t);
        ASSERT_GE(share, 0) << "no renderer found under the browser's process " << t.browser.browser_process();
    }
    EXPECT_LT(share, IDLE_CORE_SHARE);
    // The board was still throughout.
    screen_shot after = canvas_shot(t.browser);
    EXPECT_TRUE(wait_for_still([&] { return canvas_shot(t.browser); }, after, BROWSER_STEP_LIMIT_S, CANVAS_QUIET_MS));
}

// Errors of each kind the page's record keeps, made by a script of the
// page's own (a script the driver runs may run apart from the page's world,
// as Marionette's can).
const char *const MAKE_ERRORS = R"(
const script = document.createElement('script');
script.textContent = "setTimeout(function() { throw new Error('velkor-test thrown'); });" +
                     "Promise.reject(new Error('velkor-test rejected'));" +
                     "console.error('velkor-test logged');";
document.head.appendChild(script);
)";

bool names_all(const std::vector<std::string> &errors, const std::vector<std::string> &words)
{
    return std::all_of(words.begin(), words.end(), [&](const std::string &word) {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const std::string &error) { return error.find(word) != std::string::npos; });
    });
}

// The page's whole life, from its first frame through keys, a swap and the
// ending, logs no error, on the console or in the page's own record; and
// both do keep errors: three made on purpose afterwards show in each.
void no_error_on_the_console(browser_test &t)
{
    a_click_selects_and_a_second_swaps(t);
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; }));
    escape_ends_the_game(t);
    t.errors.gather(t.browser);
    EXPECT_TRUE(t.errors.page.empty()) << "the page recorded:" << listed(t.errors.page);
    EXPECT_TRUE(t.errors.console.empty()) << "the console logged:" << listed(t.errors.console);

    t.browser.execute(MAKE_ERRORS);
    const std::vector<std::string> made = {"velkor-test thrown", "velkor-test rejected", "velkor-test logged"};
    error_record after;
    EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] {
        after.gather(t.browser);
        return names_all(after.page, made) && (!t.browser.reads_console() || names_all(after.console, made));
    })) << "errors made on purpose did not all show; the page recorded:"
        << listed(after.page) << "\nthe console logged:" << listed(after.console);
}

struct browser_case {
    const char *name;
    void (*run)(browser_test &);
    bool on_the_built_site = true;  // the game opened on the site as built, before the case runs
    const char *query = "";         // after the page's address: "?touch" shows the touch buttons
};

void PrintTo(const browser_case &c, std::ostream *out)
{
    *out << c.name;
}

const browser_case CASES[] = {
    {"FirstFrameShowsAThemedBoardAndTheStatusLines", first_frame_shows_a_themed_board},
    {"F2ShowsTheLevelUpAndF3TheHelpOutlines", level_keys_and_help_mode},
    {"AClickSelectsACellAndASecondSwapsForOneMove", a_click_selects_and_a_second_swaps},
    {"OneSwapMoreThanLevelZeroAllowsBringsTheLossBox", one_swap_too_many_brings_the_loss_box},
    {"ClicksLandOnTheCellAimedAtWithTheCanvasAtOtherSizes", clicks_land_at_other_canvas_sizes},
    {"TouchTapsSelectAndThePageButtonsActAsTheirKeys", touch_taps_and_the_page_buttons, true, "?touch"},
    {"EscapeEndsTheGameAndThePageSaysSo", escape_ends_the_game},
    {"AMissingThemePictureIsNamedOnThePage", a_missing_picture_is_named, false},
    {"TheFirstMapNeedsItsThemeAloneAndALaterOneWaitsForItsOwn", a_later_theme_is_waited_for, false},
    {"TheStillPageKeepsItsRendererUnderATenthOfACore", the_still_page_stays_idle},
    {"NoErrorIsLoggedOnTheConsole", no_error_on_the_console},
};

const web_engine ENGINES[] = {CHROMIUM, WEBKIT, FIREFOX};

// The site's server is started once for the cases a run holds, and one
// browser at a time: it is kept from case to case while the engine stays the
// same (CTest runs one case at a time), each case on a fresh page.
class InTheBrowser : public testing::TestWithParam<std::tuple<web_engine, browser_case>> {
protected:
    void SetUp() override
    {
        web_engine engine = std::get<0>(GetParam());
        try {
            if (!site)
                site = new site_server(site_folder());
            if (browser && browser->engine() != engine)
                browser.reset();
            if (!browser)
                browser = start_browser(engine, WINDOW_W, WINDOW_H);
        } catch (const std::exception &e) {
            FAIL() << engine_name(engine) << ": " << e.what();
        }
    }
    static void TearDownTestSuite()
    {
        browser.reset();
        delete site;
        site = nullptr;
    }
    static site_server *site;
    static std::unique_ptr<web_browser> browser;
};

site_server *InTheBrowser::site = nullptr;
std::unique_ptr<web_browser> InTheBrowser::browser;

TEST_P(InTheBrowser, Plays)
{
    const browser_case &the_case = std::get<1>(GetParam());
    error_record errors;
    browser_test t = {*browser, errors};
    browser->set_window_size(WINDOW_W, WINDOW_H);
    if (the_case.on_the_built_site) {
        ASSERT_TRUE(open_game(*browser, site->url() + the_case.query))
            << "the first frame's status lines never showed";
    }
    the_case.run(t);
    if (HasFailure()) {
        try {
            keep_screen(canvas_shot(*browser), "canvas");
        } catch (const std::exception &e) {
            std::cerr << "no canvas to keep: " << e.what() << std::endl;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Velkor, InTheBrowser, testing::Combine(testing::ValuesIn(ENGINES), testing::ValuesIn(CASES)),
                         [](const testing::TestParamInfo<std::tuple<web_engine, browser_case>> &info) {
                             return std::string(engine_name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
