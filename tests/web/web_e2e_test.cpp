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
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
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
#include "command.h"
#include "engines.h"
#include "gfx/tileset.h"
#include "headless/headless.h"
#include "power/power.h"
#include "read_file.h"
#include "renderer_cpu.h"
#include "scratch_folder.h"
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

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---- the canvas, read back --------------------------------------------------------

// What the page's own text says of the game: the level and moves (null
// while they are hidden, each number -1 where the text is no number), the
// win or loss message and the count R holds (empty while none shows).
const std::string PAGE_WORDS = R"((() => {
    const said = id => { const e = document.getElementById(id); return e ? e.textContent.trim() : ''; };
    const number = id => /^[0-9]+$/.test(said(id)) ? Number(said(id)) : -1;
    const status = document.getElementById('play-status');
    return [!status || status.hidden ? null : [number('play-level'), number('play-moves'), number('play-allowed')],
            said('play-message'), said('play-count')];
})())";

// The canvas's RGBA bytes. WebDriver carries a script's answer at some
// 2 MB a second, so the page sends only the rows that changed since the
// last read of the same rectangle (when both sides still hold that read,
// told by its number), deflated and in base64. The bytes themselves come
// back unchanged. The page's words come with them, read at the same
// instant: no frame of the game can come between the two.
const std::string READ_CANVAS = R"(
const [left, top, width, height, last_read, done] = arguments;
const canvas = document.getElementById('screen');
if (!canvas || canvas.width === 0 || canvas.height === 0)
    return done(null);
const words = )" + PAGE_WORDS + R"(;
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
    done([canvas.width, canvas.height, last_read + 1, rows, btoa(text), words]);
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
// not there yet reads all black. `words` gets the page's words (PAGE_WORDS)
// of the same instant, or null with no canvas.
screen_shot canvas_and_words(web_browser &browser, int left, int top, int width, int height, json &words)
{
    static std::map<std::string, canvas_read> reads;
    canvas_read &last = reads[std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(width) + " " +
                              std::to_string(height)];
    json read = browser.execute_async(READ_CANVAS, {left, top, width, height, last.number});
    words = read.is_null() ? json() : read[5];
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

screen_shot canvas_shot(web_browser &browser, int left = 0, int top = 0, int width = SCREEN_WIDTH,
                        int height = SCREEN_HEIGHT)
{
    json words;
    return canvas_and_words(browser, left, top, width, height, words);
}

// The status lines alone: quick to read while polling.
screen_shot status_lines(web_browser &browser)
{
    return canvas_shot(browser, 0, STATUS_LINE_1_Y, SCREEN_WIDTH, STATUS_LINE_2_Y + 8 - STATUS_LINE_1_Y);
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

// The level and the moves, as the page's own text says them or as the
// canvas's status lines show them; -1 where nothing is said or shown.
struct play_status {
    int level = -1, moves_used = -1, moves_allowed = -1;
    bool operator==(const play_status &other) const
    {
        return level == other.level && moves_used == other.moves_used && moves_allowed == other.moves_allowed;
    }
};

std::ostream &operator<<(std::ostream &out, const play_status &status)
{
    return out << "level " << status.level << ", moves " << status.moves_used << " of " << status.moves_allowed;
}

// The page's words (PAGE_WORDS), as read.
struct page_words {
    play_status status;
    std::string message, count;
};

page_words to_page_words(const json &said)
{
    page_words words;
    if (!said.is_array())
        return words;
    if (said[0].is_array())
        words.status = {said[0][0], said[0][1], said[0][2]};
    words.message = said[1];
    words.count = said[2];
    return words;
}

page_words read_page_words(web_browser &browser)
{
    return to_page_words(browser.execute("return " + PAGE_WORDS + ";"));
}

play_status page_status(web_browser &browser)
{
    return read_page_words(browser).status;
}

// The level line shows the moves allowed too: shown_level reads the whole
// line, which it matches only with the allowed moves of that level.
play_status status_shown(const screen_shot &lines)
{
    int level = shown_level(lines);
    return {level, shown_moves(lines), level >= 0 ? moves_allowed_at(level) : -1};
}

play_status canvas_status(web_browser &browser)
{
    return status_shown(status_lines(browser));
}

// The canvas's words, as the game draws them.
std::string message_text(message_kind kind)
{
    return kind == WIN_MESSAGE ? "YOU ARE A WINNER!" : kind == LOSS_MESSAGE ? "BETTER LUCK NEXT TIME!" : "";
}

std::string count_text(int nodes)
{
    return nodes < 0 ? "" : std::to_string(nodes) + " of " + std::to_string(NODE_COUNT);
}

// The whole canvas and the page's words at one instant: what the canvas
// shows of the status lines, the message box and the count, and what the
// page says of them.
struct moment {
    play_status canvas_status;
    message_kind box;
    int count;
    page_words page;
};

moment read_moment(web_browser &browser)
{
    json words;
    screen_shot shot = canvas_and_words(browser, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, words);
    return {status_shown(shot), shown_message(shot), shown_overlay(shot), to_page_words(words)};
}

// Where the page says other than the canvas shows at that moment, said;
// empty where they agree. Status lines the cursor hides are not compared.
std::string disagreement(const moment &m)
{
    std::ostringstream out;
    if (m.canvas_status.level >= 0 && !(m.page.status == m.canvas_status))
        out << "the canvas shows " << m.canvas_status << ", the page says " << m.page.status << "; ";
    if (m.page.message != message_text(m.box))
        out << "the canvas shows the message \"" << message_text(m.box) << "\", the page says \"" << m.page.message
            << "\"; ";
    if (m.page.count != count_text(m.count))
        out << "the canvas shows the count \"" << count_text(m.count) << "\", the page says \"" << m.page.count
            << "\"; ";
    return out.str();
}

// Moments read one after another until `until` holds of one, each one
// checked: at no moment does the page say other than the canvas shows.
// False when `until` never held.
bool watch_page_and_canvas(web_browser &browser, const std::function<bool(const moment &)> &until,
                           double seconds = BROWSER_STEP_LIMIT_S)
{
    int disagreements = 0;
    bool held = wait_until(seconds, [&] {
        moment now = read_moment(browser);
        std::string differs = disagreement(now);
        if (!differs.empty() && disagreements++ < 3)
            ADD_FAILURE() << differs;
        return until(now);
    }, 0);
    return held;
}

// The page's text says what the status lines show, and they show `level`
// and `moves_used`: the page hears of a change at the game's next frame.
bool page_says_what_the_canvas_shows(web_browser &browser, int level, int moves_used)
{
    const play_status expected = {level, moves_used, moves_allowed_at(level)};
    play_status page, canvas;
    bool agreed = wait_until(BROWSER_STEP_LIMIT_S, [&] {
        canvas = canvas_status(browser);
        page = page_status(browser);
        return canvas == expected && page == canvas;
    });
    if (!agreed)
        ADD_FAILURE() << "expected " << expected << "; the canvas shows " << canvas << ", the page says " << page;
    return agreed;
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
            powered_cells(swapped, &solved);
            if (!solved) {
                a = {x, y};
                b = {x + 1, y};
                return true;
            }
        }
    return false;
}

// The nodes the game's check powers on that board: the count R shows.
int powered_nodes_of(const grid &codes)
{
    grid reached = powered_cells(codes);
    return count_cells([&](cell c) { return codes[c.x][c.y] == TILE_NODE && reached[c.x][c.y] == 1; });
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
    std::string site_url;  // the built site's page
    web_engine engine() const { return browser.engine(); }
};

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

void a_click_selects_and_a_second_swaps(browser_test &t)
{
    shown_board read;
    ASSERT_TRUE(read_whole_board(still_board(t.browser), read));
    cell a, b;
    ASSERT_TRUE(losing_pair(read.codes, a, b)) << board_text(read.codes);
    swap_cells_shown(t.browser, MOUSE, a, b, 1);
    board_shows_the_swap(t.browser, read, a, b);
}

// ---- the board by keys, and by a gamepad -----------------------------------------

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

// A press held, by the pointer of that kind, where the mouse rests (off the
// board), until let go: a message that finds a press stays until it comes up.
void hold_press(web_browser &browser, pointer_kind kind)
{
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

// Cells `a` and `b` swapped back and forth with the pointer of that kind,
// from `moves_made` moves on, to one move more than `level` allows: the
// last one shows on the status lines before the loss box does. A press
// held from then keeps the box up while `while_box` runs; once the press
// comes up the box goes, and the next map follows, a level down (not below
// 0). From the last swap to that map, at every moment read, the page says
// what the canvas shows: the level and moves, the message while the box
// shows, and no message from the moment it has gone.
void lose_the_map(web_browser &browser, pointer_kind kind, cell a, cell b, int level, int moves_made,
                  const std::function<void()> &while_box)
{
    const int moves_to_lose = moves_allowed_at(level) + 1;
    for (int move = moves_made + 1; move < moves_to_lose; move++)
        swap_cells_shown(browser, kind, move % 2 ? a : b, move % 2 ? b : a, move);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    swap_cells_shown(browser, kind, b, a, moves_to_lose);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    hold_press(browser, kind);
    bool box = watch_page_and_canvas(browser, [](const moment &now) { return now.box == LOSS_MESSAGE; });
    if (box)
        while_box();
    let_go_of_press(browser, kind);
    ASSERT_TRUE(box) << "no loss box after " << moves_to_lose << " swaps";
    EXPECT_TRUE(watch_page_and_canvas(browser, [](const moment &now) { return now.box == NO_MESSAGE; }))
        << "the loss box stayed after the press came up";
    const play_status next = {level > 0 ? level - 1 : 0, 0, moves_allowed_at(level > 0 ? level - 1 : 0)};
    EXPECT_TRUE(watch_page_and_canvas(browser, [&](const moment &now) { return now.canvas_status == next; }))
        << "no map at " << next << " after the loss";
    screen_shot after = still_board(browser);
    EXPECT_EQ(shown_moves(after), 0);
    EXPECT_EQ(shown_level(after), next.level);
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
// touchstart reaches the page. Chromium's and Firefox's touch actions are
// real touches.
bool touches_are_real(web_engine engine)
{
    return engine != WEBKIT;
}

// Whether the page's Count button shows itself held, to the eye (its
// style) and to a screen reader (aria-pressed), the one as the other.
const char *const COUNT_BUTTON_HELD = R"(
const button = document.getElementById('key-r');
const held = button.classList.contains('held');
return held === (button.getAttribute('aria-pressed') === 'true') ? held : null;
)";

// The count with one finger, on a touch screen: a tap on Count holds R
// (the button shows it held), a tap on cell `c` then asks the game for a
// check, and the count of the nodes it powers (`nodes`) shows on the canvas
// and in the page's words, while `while_count` runs; a tap on Count again
// lets R go, and the count goes from both. The tap on `c` acts once R is
// up: it selects the cell, or makes a swap.
void count_with_one_finger(browser_test &t, cell c, int nodes, const std::function<void()> &while_count)
{
    auto held = [&] { return t.browser.execute(COUNT_BUTTON_HELD); };
    ASSERT_EQ(held(), false) << "Count shows held before it is tapped (or its style and aria-pressed disagree)";
    ASSERT_TRUE(tap_button_until(t, "#key-r", [&] { return held() == true; })) << "a tap on Count never held it";
    EXPECT_TRUE(tap_cell_until(t.browser, TOUCH, c, [&] { return shown_overlay(canvas_shot(t.browser, 0, 0, 128, 16)) >= 0; }))
        << "a tap on a cell with Count held never showed the count of powered nodes";
    moment now = read_moment(t.browser);
    EXPECT_EQ(now.count, nodes) << "the canvas's count";
    EXPECT_EQ(now.page.count, count_text(nodes)) << "the page's count";
    EXPECT_EQ(disagreement(now), "");
    EXPECT_EQ(held(), true) << "Count let go of R by itself";
    while_count();
    EXPECT_TRUE(tap_button_until(t, "#key-r", [&] { return held() == false; })) << "a second tap on Count never let it go";
    EXPECT_TRUE(watch_page_and_canvas(t.browser, [](const moment &m) { return m.count < 0; }))
        << "the count stayed after Count was tapped again";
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

// ---- the page on a phone ----------------------------------------------------------

// A phone's screen, in CSS pixels, and what the page must make of it.
struct phone_screen {
    const char *name;
    int width, height;
    double least_cell;  // the board's cells are shown at least this large
    bool turn_hint;     // the page says that turning the phone gives a bigger board
};

// A common 6.1-inch phone held either way. Held sideways the board takes
// the screen's whole height (390 of the canvas's 768 rows: 32.5 pixels a
// 64-pixel cell); upright, its whole width (390 of 1024 columns: 24.4).
const phone_screen PHONE_SCREENS[] = {
    {"landscape", 844, 390, 30, false},
    {"portrait", 390, 844, 24, true},
};

// The browser held as a phone, turned from one screen to another, and given
// back as the test's window at the end. Chromium emulates the phone (its
// viewport rules and its touch screen); where the driver cannot, the window
// is sized so that its viewport is the phone's screen, and the page is
// opened with ?touch for the touch screen. WebKit's and Firefox's windows go
// no narrower than their toolbars (447 and 500 pixels here): there the
// upright screen is as narrow as the window goes, at the phone's height,
// and the checks, which measure against the viewport, hold all the same.
class phone_in_hand {
public:
    explicit phone_in_hand(web_browser &browser) : browser(browser) {}
    ~phone_in_hand()
    {
        try {
            if (emulated)
                browser.stop_emulating_phone();
            browser.set_window_size(WINDOW_W, WINDOW_H);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the browser did not come back from the phone's screen: " << e.what();
        }
    }
    phone_in_hand(const phone_in_hand &) = delete;
    phone_in_hand &operator=(const phone_in_hand &) = delete;

    // The page shown on `screen`, its viewport the screen's size; false
    // when it never took that size (the last size seen is in `seen`). A phone's viewport follows the page's
    // viewport meta tag (with none, as on a blank page, it is wider than the
    // screen): with emulation, only the game's page is waited on.
    bool hold(const phone_screen &screen, bool on_the_game_page = true)
    {
        emulated = browser.emulate_phone(screen.width, screen.height);
        if (emulated && !on_the_game_page)
            return true;
        int asked_w = -1;
        return wait_until(BROWSER_STEP_LIMIT_S, [&] {
            json sizes = browser.execute("return [innerWidth, innerHeight, outerWidth, outerHeight];");
            if (sizes.is_null())
                return false;  // Firefox, between two documents
            int inner_w = sizes[0], inner_h = sizes[1], outer_w = sizes[2], outer_h = sizes[3];
            seen = std::to_string(inner_w) + " x " + std::to_string(inner_h) + " in a window of " +
                   std::to_string(outer_w) + " x " + std::to_string(outer_h);
            if (inner_w == screen.width && inner_h == screen.height)
                return true;
            if (emulated)
                return false;
            // The driver answers once the window has its new size: one
            // still wider than asked goes no narrower.
            if (asked_w > 0 && outer_w > asked_w && inner_w > screen.width && inner_h == screen.height) {
                printf("[ phone ] %s: the window goes no narrower than %d\n", engine_name(browser.engine()), outer_w);
                return true;
            }
            asked_w = screen.width + outer_w - inner_w;
            browser.set_window_size(asked_w, screen.height + outer_h - inner_h);
            return false;
        });
    }
    std::string query() const { return emulated ? "" : "?touch"; }
    std::string seen;

private:
    web_browser &browser;
    bool emulated = false;
};

// Where the board, the buttons and the page's text show, in CSS pixels of
// the viewport.
const char *const READ_PAGE_LAYOUT = R"(
const box = e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const shown = e => !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
// A text's place and its smallest letters, the element's and all within it.
const text = id => {
    const e = document.getElementById(id);
    if (!shown(e) || !e.textContent.trim())
        return null;
    const fonts = [e, ...e.querySelectorAll('*')].map(e => parseFloat(getComputedStyle(e).fontSize));
    return {box: box(e), smallest_font: Math.min(...fonts), text: e.textContent.trim()};
};
return {
    viewport: [innerWidth, innerHeight],
    canvas: box(document.getElementById('screen')),
    buttons: [...document.querySelectorAll('button')].filter(shown).map(b => [b.id, box(b)]),
    status: text('play-status'),
    words: text('play-words'),
    about: text('about'),
    description: (document.querySelector('meta[name="description"]') || {}).content || '',
    turn_hint: shown(document.getElementById('turn-hint'))
};
)";

struct page_box {
    double left, top, right, bottom;
};

page_box to_box(const json &b)
{
    return {b[0], b[1], b[2], b[3]};
}

// Boxes that share more than a rounding's half pixel.
bool overlap(const page_box &a, const page_box &b)
{
    const double SLACK = 0.5;
    return a.left < b.right - SLACK && b.left < a.right - SLACK && a.top < b.bottom - SLACK && b.top < a.bottom - SLACK;
}

bool within(const page_box &inner, const page_box &outer)
{
    const double SLACK = 0.5;
    return inner.left >= outer.left - SLACK && inner.top >= outer.top - SLACK && inner.right <= outer.right + SLACK &&
           inner.bottom <= outer.bottom + SLACK;
}

std::ostream &operator<<(std::ostream &out, const page_box &b)
{
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

// A text of the page in view beside the board, in letters of 14 CSS pixels
// or more.
void check_page_text(const json &text, const page_box &viewport, const page_box &canvas, const char *what)
{
    ASSERT_FALSE(text.is_null()) << what << " does not show";
    const page_box shown = to_box(text["box"]);
    EXPECT_TRUE(within(shown, viewport)) << what << " at " << shown << " is out of view";
    EXPECT_FALSE(overlap(shown, canvas)) << what << " at " << shown << " lies over the board " << canvas;
    EXPECT_GE(text["smallest_font"].get<double>(), 14) << what << " is too small to read";
}

// The board as large as the screen allows it, wholly in view; every button
// in view (no scrolling to reach one) and none over the board; the page's
// level and moves in view beside the board, in letters of 14 CSS pixels or
// more, and so are the words of the game that the canvas shows now (the win
// or loss message, the count: `words`, or none), and the line that says what
// the game is about; the word about turning the phone where the board is
// small.
void check_phone_layout(browser_test &t, const phone_screen &phone, const std::string &words = "")
{
    json layout = t.browser.execute(READ_PAGE_LAYOUT);
    const page_box viewport = {0, 0, layout["viewport"][0], layout["viewport"][1]};
    const page_box canvas = to_box(layout["canvas"]);
    double cell = (canvas.right - canvas.left) * CELL_SIZE / SCREEN_WIDTH;
    printf("[ phone ] %s %g x %g: the board %g x %g CSS pixels, %.2f a cell\n", phone.name, viewport.right,
           viewport.bottom, canvas.right - canvas.left, canvas.bottom - canvas.top, cell);
    EXPECT_GE(cell, phone.least_cell) << "the board's cells are shown too small";
    EXPECT_TRUE(within(canvas, viewport)) << "the board " << canvas << " is not wholly in view";
    std::vector<std::string> keys;
    for (const json &button : layout["buttons"]) {
        const std::string id = button[0];
        const page_box shown = to_box(button[1]);
        EXPECT_TRUE(within(shown, viewport)) << "#" << id << " at " << shown << " is out of reach";
        EXPECT_FALSE(overlap(shown, canvas)) << "#" << id << " at " << shown << " lies over the board " << canvas;
        keys.push_back(id);
    }
    for (const char *id : {"fullscreen", "key-space", "key-f1", "key-f2", "key-f3", "key-r"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), id), keys.end()) << "#" << id << " does not show";
    check_page_text(layout["status"], viewport, canvas, "the page's level and moves");
    // What the game is about, on the page and to whoever reads its
    // description (a search engine, a link's preview).
    check_page_text(layout["about"], viewport, canvas, "the line about the game");
    for (const std::string &about : {layout["about"].is_null() ? "" : layout["about"]["text"].get<std::string>(),
                                   layout["description"].get<std::string>()})
        EXPECT_TRUE(about.find("ten nodes") != std::string::npos && about.find("generator") != std::string::npos &&
                    about.find("swapping cells") != std::string::npos)
            << "\"" << about << "\" does not say what the game is about";
    if (words.empty()) {
        EXPECT_TRUE(layout["words"].is_null()) << "the page says " << layout["words"]["text"] << " with nothing shown";
    } else {
        check_page_text(layout["words"], viewport, canvas, "the page's words of the game");
        if (!layout["words"].is_null()) {
            EXPECT_EQ(layout["words"]["text"], words);
        }
    }
    EXPECT_EQ(layout["turn_hint"].get<bool>(), phone.turn_hint) << "the word about turning the phone";
}

// Held sideways, then turned upright (portrait) with the same page: the
// layout for each, and on each the page's text agreeing with the canvas as
// it changes. Sideways: after F2 (the page's button); the count with one
// finger, whose tap on a cell selects it; a swap made with a tap on a
// second. Upright: the count again, and swaps made with taps until the map
// is lost, the loss message on the page while its box is held up, and gone
// with the box.
void on_a_phone_the_board_and_the_page_text_fit_the_screen(browser_test &t)
{
    phone_in_hand phone(t.browser);
    ASSERT_TRUE(phone.hold(PHONE_SCREENS[0], false)) << "the viewport never took the phone's size: " << phone.seen;
    ASSERT_TRUE(open_game(t.browser, t.site_url + phone.query())) << "the first frame's status lines never showed";
    int level = 0, moves = 0;
    shown_board read;
    cell a, b;
    for (const phone_screen &screen : PHONE_SCREENS) {
        SCOPED_TRACE(screen.name);
        ASSERT_TRUE(phone.hold(screen)) << "the viewport never took the phone's size: " << phone.seen;
        check_phone_layout(t, screen);
        page_says_what_the_canvas_shows(t.browser, level, moves);
        if (&screen == &PHONE_SCREENS[0]) {
            level += LEVEL_STEP;
            EXPECT_TRUE(tap_button_until(t, "#key-f2", [&] { return shown_level(status_lines(t.browser)) == level; }))
                << "#key-f2 never showed level " << level;
            page_says_what_the_canvas_shows(t.browser, level, 0);
            ASSERT_TRUE(read_whole_board(still_board(t.browser), read));
            ASSERT_TRUE(losing_pair(read.codes, a, b)) << board_text(read.codes);
        }

        const int nodes = powered_nodes_of(read.codes);
        count_with_one_finger(t, a, nodes, [&] { check_phone_layout(t, screen, count_text(nodes)); });
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ASSERT_TRUE(tap_cell_until(t.browser, TOUCH, b, [&] { return moves_shown(t.browser, moves + 1); }))
            << "a tap on a second cell never made a swap";
        moves++;
        std::swap(read.codes[a.x][a.y], read.codes[b.x][b.y]);
        page_says_what_the_canvas_shows(t.browser, level, moves);
        // The game's swap left the layout as it was.
        check_phone_layout(t, screen);
    }
    const phone_screen &upright = PHONE_SCREENS[1];
    lose_the_map(t.browser, TOUCH, a, b, level, moves, [&] {
        check_phone_layout(t, upright, message_text(LOSS_MESSAGE));
    });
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

// A file the host says is not there is named on the page at once: waiting
// would not bring it.
void a_missing_file_is_named(browser_test &t)
{
    const std::string missing = "painter.wasm.gz";
    scratch_folder copy("velkor-web-site");
    std::string failure = copy_site(site_folder(), copy.path() + "/site");
    if (!failure.empty())
        FAIL() << failure;
    ASSERT_TRUE(std::filesystem::remove(copy.path() + "/site/" + missing)) << missing << " is not in the site";
    site_server broken(copy.path() + "/site");
    t.browser.navigate(broken.url());
    const std::string said = "Velkor cannot load " + missing + ": the host says it does not exist.";
    bool named = wait_until(PAGE_LIMIT_S, [&] { return element_text(t.browser, "#message") == said; });
    EXPECT_TRUE(named) << "the page never said \"" << said << "\"; #message: " << element_text(t.browser, "#message");
    EXPECT_NE(element_text(t.browser, "#status"), "Velkor is waiting for the network...")
        << "the page waits for a file the host said it does not have";
}

// The page paints every theme as the desktop has it, and a later start reads
// the same pictures where the page kept them: each picture the page's
// painter answers with, and each it reads back from what it kept, is the
// file of assets/, byte for byte (their SHA-256, the page's from the
// browser's own digest).
const char *const PAINTED_THEMES = R"(
const [folders, done] = arguments;
const hex = digest => Array.from(new Uint8Array(digest), byte => byte.toString(16).padStart(2, '0')).join('');
const hashed = themes => {
    const files = {};
    return Promise.all(themes.map(theme => Promise.all(Object.keys(theme || {}).map(name =>
        crypto.subtle.digest('SHA-256', theme[name]).then(digest => { files[name] = hex(digest); })))))
        .then(() => files);
};
const kept_in_time = folder => new Promise((found, lost) => {
    const started = performance.now();
    const look = () => kept_theme(folder).then(files => files ? found(files) :
        performance.now() - started > 20000 ? lost(folder + ' was never kept') : setTimeout(look, 100));
    look();
});
Promise.all(folders.map(folder => painted_files(folder).then(files => { keep_theme(folder, files); return files; })))
    .then(painted => hashed(painted))
    .then(painted => Promise.all(folders.map(kept_in_time)).then(hashed).then(kept => done({painted, kept})))
    .catch(failure => done({failure: String(failure)}));
)";

std::string sha256_of_file(const std::string &path)
{
    command_output sum = run_command("sha256sum " + quoted(path));
    return sum.status == 0 ? sum.text.substr(0, 64) : "";
}

void the_themes_are_painted_as_the_desktop_has_them(browser_test &t)
{
    json folders = std::vector<std::string>(THEME_FOLDERS, THEME_FOLDERS + THEME_COUNT);
    json answer = t.browser.execute_async(PAINTED_THEMES, json::array({folders}));
    ASSERT_FALSE(answer.contains("failure")) << answer.dump();
    for (const char *way : {"painted", "kept"}) {
        SCOPED_TRACE(std::string("as ") + way);
        const json &pictures = answer[way];
        std::set<std::string> desktop;
        for (int theme = 0; theme < THEME_COUNT; theme++)
            for (const auto &entry :
                 std::filesystem::directory_iterator(std::string(VELKOR_ASSETS_DIR) + "/" + THEME_FOLDERS[theme])) {
                std::string name = std::string(THEME_FOLDERS[theme]) + "/" + entry.path().filename().string();
                desktop.insert(name);
                ASSERT_TRUE(pictures.contains(name)) << "the page has no " << name;
                EXPECT_EQ(pictures[name].get<std::string>(), sha256_of_file(entry.path().string()))
                    << name << " is not the desktop's";
            }
        EXPECT_EQ(pictures.size(), desktop.size()) << "the page has other pictures: " << pictures.dump();
    }
}

// The ways a patchy network fails a file, on the files the game cannot
// start without on any line (on a fast one the first map's packed theme
// can stand in for the painter's).
struct network_fault {
    const char *file, *fault;
};

const network_fault START_FAULTS[] = {
    {"velkor.wasm.gz", "drop"},
    {"velkor.js.gz", "error"},
    {"velkor.wasm.gz", "stall"},
};

const char *const WAITING_FOR_THE_NETWORK = "Velkor is waiting for the network...";

// No lost connection ends the game. At the start, a file the network fails
// (no answer, an error answer, an answer that stalls) is asked for again
// while the page says it waits for the network, and the game starts once
// the file comes. In play, with the site's server gone, new maps of every
// theme come all the same (the page paints them), at the same level.
void no_lost_connection_ends_the_game(browser_test &t)
{
    for (const network_fault &fault : START_FAULTS) {
        SCOPED_TRACE(std::string(fault.file) + " failed by " + fault.fault);
        scratch_folder scratch("velkor-web-faults");
        site_options failing;
        failing.fault_file = fault.file;
        failing.fault = fault.fault;
        failing.release_file = scratch.path() + "/release";
        site_server patchy(site_folder(), failing);
        t.browser.navigate(patchy.url());
        bool waited = wait_until(PAGE_LIMIT_S, [&] {
            return element_visible(t.browser, "#loading") && element_text(t.browser, "#status") == WAITING_FOR_THE_NETWORK;
        });
        EXPECT_TRUE(waited) << "the page never said it waits for the network; #status: "
                            << element_text(t.browser, "#status");
        EXPECT_FALSE(element_visible(t.browser, "#ended")) << "the game ended for a file the network failed";
        EXPECT_FALSE(element_visible(t.browser, "#message")) << element_text(t.browser, "#message");
        std::ofstream(failing.release_file).put('\n');
        ASSERT_TRUE(wait_until(PAGE_LIMIT_S, [&] { return shown_level(status_lines(t.browser)) == 0; }))
            << "no first frame once the network gave the file";
        EXPECT_FALSE(element_visible(t.browser, "#loading")) << "the page still says it loads";
    }
    // The last page plays on with its server gone.
    int first_theme = shown_theme(still_board(t.browser));
    ASSERT_GE(first_theme, 0) << "no theme's floor shows on the first board";
    std::set<int> themes = {first_theme};
    for (int map = 0; map < 40 && (int)themes.size() < THEME_COUNT; map++) {
        screen_shot before = still_board(t.browser);
        ASSERT_TRUE(give_until_seen([&] { press_key(t.browser, KEY_SPACE); },
                                    [&] { return board_differs(before, canvas_shot(t.browser)); },
                                    BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S))
            << "SPACE brought no new map with the network gone";
        screen_shot now = still_board(t.browser);
        ASSERT_FALSE(element_visible(t.browser, "#ended")) << "the game ended with the network gone";
        EXPECT_EQ(shown_level(now), 0) << "a new map with the network gone changed the level";
        EXPECT_EQ(page_status(t.browser), canvas_status(t.browser)) << "the page says other than the new map shows";
        themes.insert(shown_theme(now));
    }
    EXPECT_FALSE(themes.count(-1)) << "a map with the network gone shows no theme's floor";
    EXPECT_EQ((int)themes.size(), THEME_COUNT) << "40 maps with the network gone did not show every theme";
    t.errors.gather(t.browser);
    EXPECT_TRUE(t.errors.page.empty()) << "the page recorded:" << listed(t.errors.page);
}

// The page's renderers' share of a core over one window of IDLE_MEASURE_S,
// printed with each renderer's own.
double idle_share(browser_test &t)
{
    std::map<pid_t, long> start = renderer_ticks(t.browser.browser_process(), t.engine());
    if (start.empty())
        return -1;
    auto began = std::chrono::steady_clock::now();
    pause_ms((int)(IDLE_MEASURE_S * 1000));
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

// ---- the site kept in the browser: installing, no network, a new version ---------
//
// The page registers service-worker.js, which keeps every file of the site
// in a cache named after the version, and the page then loads from that copy
// with or without a network (packaging/web/service-worker.js). The cases
// below read the copy the way the page sees it: the worker's registration and
// the caches, through the page's own script.

// The registration and the caches as the page sees them: each cache's files,
// by path under the worker's scope, with their sizes in bytes.
const char *const READ_KEPT_COPY = R"(
const done = arguments[arguments.length - 1];
const state = {secure: window.isSecureContext, worker: 'serviceWorker' in navigator, controlled: false,
               registration: null, caches: {}};
if (!state.secure || !state.worker)
    return done(state);
state.controlled = navigator.serviceWorker.controller !== null;
navigator.serviceWorker.getRegistration().then(registration => {
    const scope = registration ? registration.scope : new URL('./', location.href).href;
    if (registration)
        state.registration = {scope: scope, installing: !!registration.installing,
                              waiting: !!registration.waiting, active: !!registration.active};
    return caches.keys().then(names => Promise.all(names.map(name => caches.open(name).then(cache =>
        cache.keys().then(requests => Promise.all(requests.map(request =>
            cache.match(request).then(kept => kept.blob()).then(bytes => {
                const files = state.caches[name] || (state.caches[name] = {});
                files[request.url.startsWith(scope) ? request.url.slice(scope.length) : request.url] = bytes.size;
            }))))))));
}).then(() => done(state), error => { state.error = String(error); done(state); });
)";

struct kept_copy {
    bool secure = false, worker = false, controlled = false;
    bool registered = false, installing = false, waiting = false, active = false;
    std::string scope;
    std::map<std::string, std::map<std::string, long>> caches;
    std::string error;
};

kept_copy read_kept_copy(web_browser &browser)
{
    json state = browser.execute_async(READ_KEPT_COPY);
    kept_copy kept;
    kept.secure = state.value("secure", false);
    kept.worker = state.value("worker", false);
    kept.controlled = state.value("controlled", false);
    kept.error = state.value("error", "");
    if (state.contains("registration") && state["registration"].is_object()) {
        const json &r = state["registration"];
        kept.registered = true;
        kept.scope = r.value("scope", "");
        kept.installing = r.value("installing", false);
        kept.waiting = r.value("waiting", false);
        kept.active = r.value("active", false);
    }
    if (state.contains("caches"))
        for (const auto &[name, files] : state["caches"].items())
            for (const auto &[file, size] : files.items())
                kept.caches[name][file] = size.get<long>();
    return kept;
}

std::string described(const kept_copy &kept)
{
    std::ostringstream text;
    text << "secure " << kept.secure << ", worker offered " << kept.worker << ", controlled " << kept.controlled;
    if (kept.registered)
        text << ", registered for " << kept.scope << " (installing " << kept.installing << ", waiting "
             << kept.waiting << ", active " << kept.active << ")";
    else
        text << ", no registration";
    for (const auto &[name, files] : kept.caches)
        text << "; cache " << name << ": " << files.size() << " entries";
    if (!kept.error.empty())
        text << "; " << kept.error;
    return text.str();
}

// The version a site's worker names its cache after, as the build wrote it.
std::string worker_version(const std::string &site)
{
    std::string worker = read_file(site + "/service-worker.js");
    const std::string marker = "var VERSION = '";
    size_t at = worker.find(marker);
    if (at == std::string::npos)
        return "";
    at += marker.size();
    return worker.substr(at, worker.find('\'', at) - at);
}

// The site's files other than the worker, with their sizes.
// The files the worker keeps: all of the site's but itself and the packed
// themes (a fast line's shortcut; with no network the page paints).
std::map<std::string, long> site_files(const std::string &site)
{
    std::map<std::string, long> files;
    for (const auto &entry : std::filesystem::directory_iterator(site)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "service-worker.js" && !ends_with(name, ".tar.gz"))
            files[name] = (long)entry.file_size();
    }
    return files;
}

// The cache of that version holds every file of the site, each at its size.
bool holds_site(const kept_copy &kept, const std::string &version, const std::string &site)
{
    auto cache = std::find_if(kept.caches.begin(), kept.caches.end(),
                              [&](const auto &entry) { return entry.first.find(version) != std::string::npos; });
    if (version.empty() || cache == kept.caches.end())
        return false;
    for (const auto &[name, size] : site_files(site)) {
        auto kept_file = cache->second.find(name);
        if (kept_file == cache->second.end() || kept_file->second != size)
            return false;
    }
    return true;
}

// The page's reads, which may meet the page between two documents while it
// loads anew (a version taking over reloads it): false then, and asked again.
bool page_shows(const std::function<bool()> &condition)
{
    try {
        return condition();
    } catch (const std::runtime_error &) {
        return false;
    }
}

bool first_frame_shows(web_browser &browser, const std::string &url)
{
    browser.navigate(url);
    return wait_until(PAGE_LIMIT_S, [&] { return page_shows([&] { return shown_level(status_lines(browser)) >= 0; }); });
}

// The first visit's worker active, with its whole cache: a later start needs
// no network.
bool wait_for_kept_copy(web_browser &browser, const std::string &site, kept_copy &kept)
{
    std::string version = worker_version(site);
    return wait_until(PAGE_LIMIT_S, [&] {
        return page_shows([&] {
            kept = read_kept_copy(browser);
            return kept.active && holds_site(kept, version, site);
        });
    }, 200);
}

// A site served from a folder of a folder ("games/velkor/"), as a host may
// hold it, with the site a link that can be pointed at another version.
struct nested_site {
    std::string root, link;
    static constexpr const char *PAGE = "games/velkor/index.html";

    nested_site(const std::string &scratch, const std::string &site) : root(scratch + "/root")
    {
        std::filesystem::create_directories(root + "/games");
        link = root + "/games/velkor";
        std::filesystem::create_symlink(site, link);
    }
    site_options options(const std::string &request_log = "") const
    {
        site_options served;
        served.request_log = request_log;
        served.page = PAGE;
        return served;
    }
    // The site's address now serves `site`, at once for every request after.
    void point_at(const std::string &site)
    {
        std::filesystem::create_symlink(site, link + ".next");
        std::filesystem::rename(link + ".next", link);
    }
};

// Installable: the manifest the page links names the game, full screen and
// landscape, with relative start and scope that resolve to the page's own
// folder, and the game's own icons (packaging/icons, byte for byte) at their
// stated sizes, one at least 144 pixels square (Chromium's least); the
// worker is registered for the page's folder and serves. In Chromium, its
// own verdict: DevTools' Page.getInstallabilityErrors returns none.
// WebKitGTK and Firefox offer no install of a site on Linux and no
// installability check a test can ask for: there the manifest, the icons
// and the worker are what is checked.
const char *const READ_MANIFEST = R"(
const done = arguments[arguments.length - 1];
const link = document.querySelector('link[rel="manifest"]');
if (!link)
    return done({error: 'the page links no manifest'});
fetch(link.href).then(response => response.json()).then(manifest => {
    const icons = (manifest.icons || []).map(icon => new Promise(resolve => {
        const image = new Image();
        const answer = () => resolve({src: icon.src, sizes: icon.sizes || '', type: icon.type || '',
                                      width: image.naturalWidth, height: image.naturalHeight});
        image.onload = answer;
        image.onerror = answer;
        image.src = new URL(icon.src, link.href).href;
    }));
    return Promise.all(icons).then(loaded => done({
        manifest: manifest, icons: loaded, folder: new URL('./', location.href).href,
        start_url: new URL(manifest.start_url || '', link.href).href,
        scope: new URL(manifest.scope || '', link.href).href}));
}).catch(error => done({error: String(error)}));
)";

bool is_relative_path(const std::string &url)
{
    return !url.empty() && url[0] != '/' && url.find("://") == std::string::npos;
}

void the_page_is_installable(browser_test &t)
{
    // The page links its manifest once its worker's copy is whole and
    // serves it, so that the browser's fetches for it come from the copy.
    EXPECT_TRUE(wait_until(PAGE_LIMIT_S, [&] {
        return t.browser.execute("return document.querySelector('link[rel=\"manifest\"]') !== null;") == json(true);
    }, 200)) << "the page never linked its manifest";
    EXPECT_TRUE(read_kept_copy(t.browser).controlled) << "the page linked its manifest before its worker served it";
    json found = t.browser.execute_async(READ_MANIFEST);
    ASSERT_FALSE(found.contains("error")) << found.dump();
    const json &manifest = found["manifest"];
    EXPECT_EQ(manifest.value("name", ""), "Velkor");
    EXPECT_EQ(manifest.value("display", ""), "fullscreen");
    EXPECT_EQ(manifest.value("orientation", ""), "landscape");
    for (const char *key : {"start_url", "scope"}) {
        EXPECT_TRUE(is_relative_path(manifest.value(key, ""))) << key << ": " << manifest.value(key, "");
        EXPECT_EQ(found[key], found["folder"]) << key << " is not the page's folder";
    }
    int largest = 0;
    for (const json &icon : found["icons"]) {
        std::string src = icon["src"], sizes = icon["sizes"];
        int width = icon["width"], height = icon["height"];
        EXPECT_TRUE(is_relative_path(src)) << src;
        EXPECT_EQ(sizes, std::to_string(width) + "x" + std::to_string(height)) << src << " does not show at its size";
        EXPECT_EQ(icon["type"], "image/png") << src;
        EXPECT_EQ(read_file(site_folder() + "/" + src), read_file(std::string(VELKOR_ICONS_DIR) + "/" + src))
            << src << " is not the game's icon of that name";
        if (width == height)
            largest = std::max(largest, width);
    }
    EXPECT_GE(largest, 144) << "no square icon of at least 144 pixels";

    kept_copy kept;
    EXPECT_TRUE(wait_until(PAGE_LIMIT_S, [&] {
        kept = read_kept_copy(t.browser);
        return kept.active;
    }, 200)) << "no worker came to serve: " << described(kept);
    EXPECT_EQ(json(kept.scope), found["folder"]) << "the worker's scope is not the page's folder";

    if (t.browser.speaks_devtools()) {
        json errors;
        EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] {
            errors = t.browser.devtools("Page.getInstallabilityErrors").value("installabilityErrors", json::array({"none read"}));
            return errors.empty();
        }, 200)) << "Chromium finds the page not installable: " << errors.dump();
    } else {
        printf("[ limit ] %s has no installability check a test can ask: the manifest, its icons and the worker "
               "are what is checked\n",
               engine_name(t.engine()));
    }
}

// The first visit keeps the site, fetching each of its files about once (the
// worker keeps what the page fetched, and the browser fetches the manifest's
// icons from the copy; the page's own small files are the worker's to fetch
// again), 1.15 times the site's bytes at most; the
// site's server stops, and the page loads again: the game plays from the
// copy (its first frame, and F2 4 levels up), and every file of the site
// comes to the page whole.
const char *const FETCH_FILES = R"(
const [names, done] = arguments;
Promise.all(names.map(name => fetch(name).then(response => response.blob()).then(bytes => bytes.size, () => -1)))
    .then(done);
)";

// The files the page fetches itself as it starts: the programs, their
// loaders and the painter's worker.
const char *const PAGE_FETCHED[] = {"velkor.js.gz", "velkor.wasm.gz", "painter.js.gz", "painter.wasm.gz",
                                    "theme-painter.js"};

std::map<std::string, int> requests_by_file(const std::string &log, const std::string &folder);

void plays_with_no_network(browser_test &t)
{
    scratch_folder scratch("velkor-web-offline");
    nested_site nested(scratch.path(), site_folder());
    std::string url, log = scratch.path() + "/requests";
    {
        site_server server(nested.root, nested.options(log));
        url = server.url();
        ASSERT_TRUE(first_frame_shows(t.browser, url)) << "no first frame on the first visit";
        kept_copy kept;
        ASSERT_TRUE(wait_for_kept_copy(t.browser, site_folder(), kept))
            << "the first visit never kept the whole site: " << described(kept);
        EXPECT_EQ(kept.scope, url.substr(0, url.rfind('/') + 1)) << "the worker's scope is not the site's folder";
    }
    std::map<std::string, int> asked = requests_by_file(log, "/games/velkor/");
    for (const char *file : PAGE_FETCHED)
        EXPECT_EQ(asked[file], 1) << file << " was fetched " << asked[file] << " times on the first visit";
    // On this fast line the page may fetch the first map's packed theme, as
    // well as paint it; no other.
    int packed = 0;
    for (const auto &[file, count] : asked)
        if (ends_with(file, ".tar.gz"))
            packed += count;
    EXPECT_LE(packed, 1) << "the first visit fetched more than the first map's packed theme";
    uintmax_t site_bytes = 0, fetched_bytes = 0;
    for (const auto &entry : std::filesystem::directory_iterator(site_folder())) {
        site_bytes += entry.file_size();
        fetched_bytes += entry.file_size() * asked[entry.path().filename().string()];
    }
    printf("[ bytes ] the first visit fetched %ju bytes of a site of %ju (%.2f times):", fetched_bytes, site_bytes,
           double(fetched_bytes) / site_bytes);
    for (const auto &[file, count] : asked)
        printf(" %s %d", file.c_str(), count);
    printf("\n");
    EXPECT_LE(double(fetched_bytes), 1.15 * double(site_bytes)) << "the first visit fetched the site again";
    // Nothing answers at the site's address now.
    ASSERT_TRUE(first_frame_shows(t.browser, url)) << "no first frame with no network";
    kept_copy kept = read_kept_copy(t.browser);
    EXPECT_TRUE(kept.controlled) << "the page was not served by the worker: " << described(kept);

    EXPECT_GE(shown_theme(still_board(t.browser)), 0) << "the first map shows no theme's floor";
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; }))
        << "F2 never showed level " << LEVEL_STEP << " with no network";
    EXPECT_GE(shown_theme(still_board(t.browser)), 0) << "the map after F2 shows no theme's floor";
    std::vector<std::string> files;
    for (const auto &[name, size] : site_files(site_folder()))
        files.push_back(name);
    json sizes = t.browser.execute_async(FETCH_FILES, json::array({json(files)}));
    for (size_t i = 0; i < files.size(); i++)
        EXPECT_EQ(sizes[i].get<long>(), (long)std::filesystem::file_size(site_folder() + "/" + files[i]))
            << files[i] << " did not come whole with no network";
    t.errors.gather(t.browser);
    EXPECT_TRUE(t.errors.page.empty()) << "the page recorded:" << listed(t.errors.page);
}

// A host that unpacks the gzipped programs on the way (it sends them with
// "Content-Encoding: gzip", which the browser undoes) serves the same game.
void a_host_that_unpacks_on_the_way_serves_the_same_game(browser_test &t)
{
    site_options unpacking;
    unpacking.gz_as_encoding = true;
    site_server host(site_folder(), unpacking);
    ASSERT_TRUE(open_game(t.browser, host.url())) << "no first frame from a host that unpacks the programs";
    EXPECT_GE(shown_theme(still_board(t.browser)), 0) << "the first map shows no theme's floor";
    EXPECT_FALSE(element_visible(t.browser, "#message")) << element_text(t.browser, "#message");
}

// A worker's copy cut short (the network failed one of its files) is
// finished while the game plays on, once the network gives the file, with
// no new visit.
void a_copy_cut_short_is_finished_later(browser_test &t)
{
    scratch_folder scratch("velkor-web-copy");
    site_options failing;
    failing.fault_file = "velkor-256.png";  // a file only the worker asks for before its copy is whole
    failing.fault = "drop";
    failing.release_file = scratch.path() + "/release";
    failing.request_log = scratch.path() + "/requests";
    site_server patchy(site_folder(), failing);
    ASSERT_TRUE(open_game(t.browser, patchy.url())) << "no first frame";
    auto failed_for_the_copy = [&] { return read_file(failing.request_log).find("/velkor-256.png 0") != std::string::npos; };
    ASSERT_TRUE(wait_until(PAGE_LIMIT_S, failed_for_the_copy)) << "the worker never asked for velkor-256.png";
    EXPECT_FALSE(read_kept_copy(t.browser).active) << "a copy without velkor-256.png was taken as whole";
    std::ofstream(failing.release_file).put('\n');
    kept_copy kept;
    EXPECT_TRUE(wait_for_kept_copy(t.browser, site_folder(), kept))
        << "the copy cut short was never finished: " << described(kept) << "; the server answered:\n"
        << read_file(failing.request_log);
    EXPECT_GE(shown_theme(still_board(t.browser)), 0) << "the game did not play on";
}

// Requests the site's server answered, by file of the site (the path under
// the site's folder, its query dropped).
std::map<std::string, int> requests_by_file(const std::string &log, const std::string &folder)
{
    std::map<std::string, int> count;
    std::istringstream lines(read_file(log));
    std::string path, status;
    while (lines >> path >> status) {
        path = path.substr(0, path.find('?'));
        if (path.compare(0, folder.size(), folder) == 0)
            count[path.substr(folder.size())]++;
    }
    return count;
}

// The marker the second version's page carries.
const char *const SECOND_VERSION = "data-test-version=\"second\"";

std::string page_version(web_browser &browser)
{
    json version = browser.execute("return document.documentElement.getAttribute('data-test-version');");
    return version.is_string() ? version.get<std::string>() : "first";
}

// The notice's text, counted on the whole page.
int update_notices(web_browser &browser)
{
    return browser.execute("return document.body.innerText.split('A new version of Velkor is ready').length - 1;")
        .get<int>();
}

// The site's next version: a copy with one file changed (its page carries a
// marker), and its worker written anew by the build's own script.
std::string make_second_version(const std::string &site, const std::string &copy)
{
    std::string failure = copy_site(site, copy);
    if (!failure.empty())
        return failure;
    std::string page = read_file(copy + "/index.html");
    size_t at = page.find("<html lang=\"en\"");
    if (at == std::string::npos)
        return "no <html lang=\"en\" in the site's page";
    page.insert(at + 6, std::string(SECOND_VERSION) + " ");
    std::ofstream(copy + "/index.html", std::ios::binary | std::ios::trunc) << page;
    command_output written = run_command(quoted(VELKOR_CMAKE) + " -DSITE=" + quoted(copy) + " -DTEMPLATE=" +
                                         quoted(VELKOR_WORKER_TEMPLATE) + " -P " + quoted(VELKOR_WORKER_SCRIPT));
    return written.status == 0 ? "" : "writing the second version's worker failed: " + written.text;
}

// A page kept from a first visit meets the site's next version at the same
// address (its page changed, nothing else): while the kept version plays,
// the new one fills its cache, fetching the changed page alone, and the page
// says once that it is ready; the game goes on in the version it started
// with. The next start plays the new version, still with nothing else
// fetched, and the old version's cache is gone.
void a_new_version_waits_for_the_next_start(browser_test &t)
{
    scratch_folder scratch("velkor-web-update");
    std::string second = scratch.path() + "/second", log = scratch.path() + "/requests";
    std::string failure = make_second_version(site_folder(), second);
    if (!failure.empty())
        FAIL() << failure;
    nested_site nested(scratch.path(), site_folder());
    site_server server(nested.root, nested.options(log));
    const std::string folder = "/games/velkor/";
    ASSERT_TRUE(first_frame_shows(t.browser, server.url())) << "no first frame on the first visit";
    kept_copy kept;
    ASSERT_TRUE(wait_for_kept_copy(t.browser, site_folder(), kept)) << "the first visit never kept the site: "
                                                                    << described(kept);

    nested.point_at(second);
    std::ofstream(log, std::ios::trunc).close();
    ASSERT_TRUE(first_frame_shows(t.browser, server.url())) << "no first frame on the start after the first visit";
    EXPECT_EQ(page_version(t.browser), "first");
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; }));
    EXPECT_TRUE(wait_until(PAGE_LIMIT_S, [&] { return element_visible(t.browser, "#update"); }, 200))
        << "the page never said a new version was ready: " << described(read_kept_copy(t.browser));
    kept = read_kept_copy(t.browser);
    EXPECT_TRUE(holds_site(kept, worker_version(second), second))
        << "the page says a new version is ready without its whole cache: " << described(kept);
    // The game goes on where it was, in the version it started with.
    EXPECT_EQ(page_version(t.browser), "first");
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == 2 * LEVEL_STEP; }))
        << "the game did not go on after the new version came";
    EXPECT_EQ(page_version(t.browser), "first");
    EXPECT_EQ(update_notices(t.browser), 1);

    // The next start: the new version's page, at level 0, with no notice.
    ASSERT_TRUE(first_frame_shows(t.browser, server.url()))
        << "no first frame at the next start: " << described(read_kept_copy(t.browser)) << "; the page: "
        << t.browser.execute("return [document.readyState, document.getElementById('status').textContent, "
                             "document.getElementById('loading').hidden, window.page_errors];").dump();
    EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] { return page_shows([&] { return page_version(t.browser) == "second"; }); }))
        << "the next start still shows the first version's page";
    EXPECT_EQ(shown_level(still_board(t.browser)), 0);
    EXPECT_FALSE(element_visible(t.browser, "#update"));
    const std::string first_version = worker_version(site_folder());
    EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] {
        kept = read_kept_copy(t.browser);
        return kept.controlled && holds_site(kept, worker_version(second), second) &&
               std::none_of(kept.caches.begin(), kept.caches.end(),
                            [&](const auto &cache) { return cache.first.find(first_version) != std::string::npos; });
    }, 200)) << "the first version's cache stays once no page plays it: " << described(kept);

    // Fetched since the new version went up: its worker (as often as the
    // browser looked) and the changed page once; nothing else of the site.
    std::map<std::string, int> asked = requests_by_file(log, folder);
    long bytes = 0;
    for (const auto &[file, count] : asked) {
        bytes += count * (long)std::filesystem::file_size(second + "/" + file);
        if (file != "service-worker.js" && file != "index.html")
            ADD_FAILURE() << file << ", unchanged, was fetched " << count << " times for the new version";
    }
    EXPECT_EQ(asked["index.html"], 1) << "the changed page was not fetched once";
    printf("[ update ] fetched %ld bytes for the new version:", bytes);
    for (const auto &[file, count] : asked)
        printf(" %s x%d", file.c_str(), count);
    printf("\n");
    t.errors.gather(t.browser);
    EXPECT_TRUE(t.errors.page.empty()) << "the page recorded:" << listed(t.errors.page);
}

// A host name of the test's own: the browser reaches it through the site's
// server as its proxy, and it is neither this machine's name nor an https
// address, so the page's origin is not a secure one.
const char *const PLAIN_HOST = "velkor.test";

// Over plain http from another host than this machine, browsers give a page
// no service worker: the game plays all the same, with no error on the page
// or, in Chromium, the console, and the page never asks for the worker.
void plays_without_a_worker_where_none_is_allowed(browser_test &t)
{
    scratch_folder scratch("velkor-web-plain");
    std::string log = scratch.path() + "/requests";
    {
        site_options logged;
        logged.request_log = log;
        site_server server(site_folder(), logged);
        std::unique_ptr<web_browser> browser;
        try {
            browser = start_browser(t.engine(), WINDOW_W, WINDOW_H, server.proxy());
        } catch (const std::exception &e) {
            FAIL() << engine_name(t.engine()) << " with a proxy: " << e.what();
        }
        ASSERT_TRUE(open_game(*browser, server.proxy_url(PLAIN_HOST))) << "no first frame from " << PLAIN_HOST;
        kept_copy kept = read_kept_copy(*browser);
        EXPECT_FALSE(kept.secure) << "the page's origin counts as secure: the case tests nothing";
        EXPECT_FALSE(kept.worker) << "the browser offers a worker to a page over plain http";
        EXPECT_TRUE(press_key_until(*browser, KEY_F2, [&] { return shown_level(status_lines(*browser)) == LEVEL_STEP; }));
        error_record errors;
        errors.gather(*browser);
        EXPECT_TRUE(errors.page.empty()) << "the page recorded:" << listed(errors.page);
        EXPECT_TRUE(errors.console.empty()) << "the console logged:" << listed(errors.console);
        EXPECT_EQ(requests_by_file(log, "/")["service-worker.js"], 0) << "the page asked for its worker";
    }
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
    {"ArrowKeysAndEnterSelectAndSwapForOneMove", keys_select_and_swap},
    {"AGamepadsDPadAndASelectAndSwapAndRBRaisesTheLevel", a_gamepad_selects_and_swaps},
    {"TouchTapsSelectAndThePageButtonsActAsTheirKeys", touch_taps_and_the_page_buttons, true, "?touch"},
    {"OnAPhoneTheBoardFillsTheScreenAndThePageSaysTheLevelAndMoves",
     on_a_phone_the_board_and_the_page_text_fit_the_screen, false},
    {"EscapeEndsTheGameAndThePageSaysSo", escape_ends_the_game},
    {"AFileTheHostDoesNotHaveIsNamedOnThePage", a_missing_file_is_named, false},
    {"NoLostConnectionEndsTheGame", no_lost_connection_ends_the_game, false},
    {"ThePagePaintsEveryThemeAsTheDesktopHasIt", the_themes_are_painted_as_the_desktop_has_them},
    {"AHostThatUnpacksTheProgramsOnTheWayServesTheSameGame", a_host_that_unpacks_on_the_way_serves_the_same_game, false},
    {"AWorkersCopyCutShortIsFinishedWhileTheGamePlays", a_copy_cut_short_is_finished_later, false},
    {"TheStillPageKeepsItsRendererUnderATenthOfACore", the_still_page_stays_idle},
    {"NoErrorIsLoggedOnTheConsole", no_error_on_the_console},
    {"TheManifestAndTheWorkerMakeThePageInstallable", the_page_is_installable},
    {"AfterTheFirstVisitTheGamePlaysWithNoNetwork", plays_with_no_network, false},
    {"ANewVersionWaitsForTheNextStartAndFetchesOnlyWhatChanged", a_new_version_waits_for_the_next_start, false},
    {"OverPlainHttpFromAnotherHostThePagePlaysWithoutAWorker", plays_without_a_worker_where_none_is_allowed, false},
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
    // However the case ended, an assertion's return or a command that threw
    // (a browser whose page's process died answers every command with an
    // error): a failing case keeps the canvas it saw and shows what the
    // browser printed, and the browser forgets the page's worker and caches.
    void TearDown() override
    {
        if (!browser)
            return;
        if (HasFailure()) {
            try {
                keep_screen(canvas_shot(*browser), "canvas");
            } catch (const std::exception &e) {
                std::cerr << "no canvas to keep: " << e.what() << std::endl;
            }
            std::cerr << "what " << engine_name(browser->engine()) << " and its driver printed:\n"
                      << browser->printed() << std::endl;
        }
        forget_kept_copy(*browser);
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
    browser_test t = {*browser, errors, site->url()};
    browser->set_window_size(WINDOW_W, WINDOW_H);
    if (the_case.on_the_built_site) {
        ASSERT_TRUE(open_game(*browser, site->url() + the_case.query))
            << "the first frame's status lines never showed";
    }
    the_case.run(t);
}

INSTANTIATE_TEST_SUITE_P(Velkor, InTheBrowser, testing::Combine(testing::ValuesIn(ENGINES), testing::ValuesIn(CASES)),
                         [](const testing::TestParamInfo<std::tuple<web_engine, browser_case>> &info) {
                             return std::string(engine_name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
