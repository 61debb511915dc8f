// gtest before Xlib, whose macros (None, Bool) its templates would trip over.
#include <gtest/gtest.h>

#include "screen_reading.h"

#include <allegro.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>

#include "gfx/tileset.h"
#include "headless/headless.h"
#include "power/power.h"

const colour WHITE{255, 255, 255}, BLACK{0, 0, 0}, RED{255, 0, 0}, YELLOW{255, 255, 0};

// Packs 8 bits a channel into 5-6-5, dropping the low bits: yellow {255, 255, 0} becomes 31 << 11
// | 63 << 5 | 0 = 65504.
int packed16(colour c)
{
    return (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3;
}

// Equal once packed is equal enough: a red of 248 and one of 255 both pack to 31, so a colour that
// went through a 16-bit screen still matches its 24-bit source.
bool shown_as(colour shown, colour c)
{
    return packed16(shown) == packed16(c);
}

void library_in_process()
{
    // Installed once however often this is called, while the colour depth is set again on each
    // call: the bitmaps loaded here are read with getr24 and its kin, which need 24-bit pixels.
    if (!system_driver)
        install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(24);
}

namespace {
class LibraryInProcess : public ::testing::Environment {
public:
    void SetUp() override { library_in_process(); }
};
// Registered while the program's globals are set up, so that SetUp runs before the first test.
// GoogleTest owns the environment and deletes it.
const auto *library = ::testing::AddGlobalTestEnvironment(new LibraryInProcess);
}  // namespace

int count_cells(const std::function<bool(cell)> &holds)
{
    // Asks `holds` about every cell, row by row, with no early way out; generator_of uses it as a
    // plain walk over the board for that reason.
    int count = 0;
    for (int cy = 0; cy < BOARD_ROWS; cy++)
        for (int cx = 0; cx < BOARD_COLS; cx++)
            count += holds({cx, cy});
    return count;
}

// ---- waiting ----------------------------------------------------------------------

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool wait_until(double seconds, const std::function<bool()> &condition, int step_ms)
{
    auto start = std::chrono::steady_clock::now();
    do {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    } while (seconds_since(start) < seconds);
    // Asked once more after the time is up, so that an effect arriving during the last sleep still
    // counts.
    return condition();
}

bool give_until_seen(const std::function<void()> &give, const std::function<bool()> &effect, double retry_s,
                     int attempts, double last_wait_s)
{
    // `give` may run up to `attempts` times, so the input has to bear being repeated. The last
    // attempt waits last_wait_s in place of retry_s.
    for (int attempt = 1; attempt <= attempts; attempt++) {
        give();
        if (wait_until(attempt == attempts ? last_wait_s : retry_s, effect))
            return true;
        fprintf(stderr, "[ input ] no effect seen; giving the input again\n");
    }
    return false;
}

bool wait_for_still(const std::function<screen_shot()> &capture, screen_shot &still, double seconds, int quiet_ms,
                    const std::function<bool(const screen_shot &)> &also, still_watch *watch)
{
    // Captures may come closer together than quiet_ms: with a step of 100 and a quiet_ms of 300,
    // one equal pair is not enough, and the screen must stay the same until 300 ms have passed
    // since the last change.
    const int step_ms = watch && watch->step_ms > 0 ? watch->step_ms : quiet_ms;
    auto start = std::chrono::steady_clock::now();
    still = capture();
    auto last_change = std::chrono::steady_clock::now();
    bool done = false;
    while (!done && seconds_since(start) < seconds) {
        // A watch's own pause stands in for the sleep, and by returning false it ends the wait
        // early, with `done` still false.
        if (watch && watch->pause) {
            if (!watch->pause(step_ms))
                break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
        }
        screen_shot now = capture();
        bool same = same_screen(still, now);
        if (!same)
            last_change = std::chrono::steady_clock::now();
        // The newest capture is kept whether or not it changed, so the caller has the last screen
        // seen even when the wait fails.
        still = std::move(now);
        // No change for quiet_ms; captured quiet_ms apart, the last two the same.
        done = same && seconds_since(last_change) * 1000 >= quiet_ms && (!also || also(still));
    }
    if (watch)
        watch->last_change = last_change;
    return done;
}

// ---- reading a capture -----------------------------------------------------------

bool shows_text(const screen_shot &shot, int x, int y, const std::string &text, colour ink, const colour *paper)
{
    // Draws the text in the library's current font on a bitmap of its own and compares that with
    // the shot pixel by pixel. The background of -1 leaves the cleared 0 around the glyphs, so any
    // other value is ink.
    int w = text_length(font, text.c_str()), h = text_height(font);
    BITMAP *glyphs = create_bitmap_ex(24, w, h);
    clear_to_color(glyphs, 0);
    textout_ex(glyphs, font, text.c_str(), 0, 0, makecol24(255, 255, 255), -1);
    bool same = true;
    for (int gy = 0; gy < h && same; gy++)
        for (int gx = 0; gx < w && same; gx++) {
            // Pixels beyond the shot's edges are left out: text that runs off the screen is judged
            // by the part that shows.
            if (x + gx < 0 || x + gx >= shot.width() || y + gy < 0 || y + gy >= shot.height())
                continue;
            colour p = shot.at(x + gx, y + gy);
            // Without a paper colour only the ink is judged, which suits text drawn straight over
            // a picture.
            if (getpixel(glyphs, gx, gy) != 0)
                same = shown_as(p, ink);
            else if (paper)
                same = shown_as(p, *paper);
        }
    destroy_bitmap(glyphs);
    return same;
}

// A status line as the game prints it for `value`; the level line's moves
// allowed follow from the level by the game's rule.
static std::string status_line(const char *pattern, int value)
{
    // Both values are passed whatever the pattern; printf formatting ignores arguments the pattern
    // has no place for.
    char text[160];
    snprintf(text, sizeof text, pattern, value, moves_allowed_at(value));
    return text;
}

// The value from `first` to `last` a status line shows, or -1. The larger
// values are tried first: the moves' line ends with its value, and "1"
// matches the first digit of "10" as well.
static int shown_value(const screen_shot &shot, int y, const char *pattern, int first, int last)
{
    for (int value = last; value >= first; value--)
        if (shows_text(shot, STATUS_TEXT_X, y, status_line(pattern, value), WHITE, &BLACK))
            return value;
    return -1;
}

int shown_moves(const screen_shot &shot)
{
    return shown_value(shot, STATUS_LINE_1_Y, STATUS_LINE_1_FORMAT, 0, 99);
}

int shown_level(const screen_shot &shot)
{
    return shown_value(shot, STATUS_LINE_2_Y, STATUS_LINE_2_FORMAT, 0, MAX_LEVEL);
}

struct message_box {
    const char *text;
    colour box, ink;
};

// The box is centred on the screen, 15 pixels wider and taller than its
// text, which starts 8 pixels in from its top-left corner: every pixel from
// edge to edge is the box's colour or the text's ink, and no whole line just
// outside it has the box's colour.
static bool shows_box(const screen_shot &shot, const message_box &box)
{
    int text_w = text_length(font, box.text), text_h = text_height(font);
    // A text of 136 x 8 on the 1024 x 768 screen gives left 436 and right 587, top 372 and bottom
    // 395: a box of 152 x 24, both edges included. The halves round down, so the sides have to be
    // worked out just this way to hit the exact pixels.
    int left = (SCREEN_WIDTH - text_w - 15) / 2, top = (SCREEN_HEIGHT - text_h - 15) / 2;
    int right = (SCREEN_WIDTH + text_w + 15) / 2, bottom = (SCREEN_HEIGHT + text_h + 15) / 2;
    int w = right - left + 1, h = bottom - top + 1;
    BITMAP *glyphs = create_bitmap_ex(24, w, h);
    clear_to_color(glyphs, 0);
    textout_ex(glyphs, font, box.text, 8, 8, makecol24(255, 255, 255), -1);
    bool same = true;
    for (int y = 0; y < h && same; y++)
        for (int x = 0; x < w && same; x++)
            same = shown_as(shot.at(left + x, top + y), getpixel(glyphs, x, y) ? box.ink : box.box);
    destroy_bitmap(glyphs);
    // Walks n pixels from (x0, y0) in steps of (dx, dy), true when all of them have the box's
    // colour. A larger area of that colour around the text would pass the test above, and is told
    // apart by these four lines.
    auto whole_line = [&](int x0, int y0, int dx, int dy, int n) {
        for (int i = 0; i < n; i++)
            if (!shown_as(shot.at(x0 + i * dx, y0 + i * dy), box.box))
                return false;
        return true;
    };
    return same && !whole_line(left - 1, top, 0, 1, h) && !whole_line(right + 1, top, 0, 1, h) &&
           !whole_line(left, top - 1, 1, 0, w) && !whole_line(left, bottom + 1, 1, 0, w);
}

message_kind shown_message(const screen_shot &shot)
{
    if (shows_box(shot, {"YOU ARE A WINNER!", YELLOW, BLACK}))
        return WIN_MESSAGE;
    if (shows_box(shot, {"BETTER LUCK NEXT TIME!", BLACK, RED}))
        return LOSS_MESSAGE;
    return NO_MESSAGE;
}

int shown_overlay(const screen_shot &shot)
{
    // The count is drawn over the board, so no paper is given and only the ink has to match. -1
    // means that no count from 0 to NODE_COUNT shows.
    for (int nodes = NODE_COUNT; nodes >= 0; nodes--) {
        char text[32];
        snprintf(text, sizeof text, "%i of %i", nodes, NODE_COUNT);
        if (shows_text(shot, 5, 5, text, WHITE, nullptr))
            return nodes;
    }
    return -1;
}

bool outlined(const screen_shot &shot, int cx, int cy)
{
    // The outline is a yellow square one pixel in from the cell's top left: for cell (2, 1), from
    // (129, 65) to (191, 127). One pixel of another colour on any side is enough for false.
    int px = cx * CELL_SIZE, py = cy * CELL_SIZE;
    for (int i = 1; i <= 63; i++)
        if (!shown_as(shot.at(px + i, py + 1), YELLOW) || !shown_as(shot.at(px + i, py + 63), YELLOW) ||
            !shown_as(shot.at(px + 1, py + i), YELLOW) || !shown_as(shot.at(px + 63, py + i), YELLOW))
            return false;
    return true;
}

int outlined_cells(const screen_shot &shot)
{
    return count_cells([&](cell c) { return outlined(shot, c.x, c.y); });
}

bool selected_at(const screen_shot &shot, cell c)
{
    // Looks for three lines, black, white and black, along the top and the left side only. Running
    // from 3 to 61 keeps clear of the corner where the two sets of lines cross.
    int px = c.x * CELL_SIZE, py = c.y * CELL_SIZE;
    for (int i = 3; i <= 61; i++) {
        if (!shown_as(shot.at(px + i, py), BLACK) || !shown_as(shot.at(px + i, py + 1), WHITE) ||
            !shown_as(shot.at(px + i, py + 2), BLACK))
            return false;
        if (!shown_as(shot.at(px, py + i), BLACK) || !shown_as(shot.at(px + 1, py + i), WHITE) ||
            !shown_as(shot.at(px + 2, py + i), BLACK))
            return false;
    }
    return true;
}

int selected_cells(const screen_shot &shot)
{
    return count_cells([&](cell c) { return selected_at(shot, c); });
}

static bool on_screen(const screen_shot &shot, int x, int y)
{
    return x >= 0 && y >= 0 && x < shot.width() && y < shot.height();
}

static bool pure_black(const screen_shot &shot, int x, int y)
{
    // Exact in all 8 bits, unlike shown_as(), which would take {7, 3, 7} for black as well, since
    // it packs to 0.
    colour p = shot.at(x, y);
    return p.r == 0 && p.g == 0 && p.b == 0;
}

int cursor_frame_pixels(const screen_shot &shot, int x, int y)
{
    auto dark = [&](int px, int py) { return on_screen(shot, px, py) && pure_black(shot, px, py); };
    // Counts along the four sides of a 64 x 64 square around (x, y). Each corner lies on two sides
    // and counts twice, so a whole frame on screen gives 4 * 64 = 256; pixels off the screen add
    // nothing.
    int black = 0;
    for (int i = -32; i <= 31; i++)
        black += dark(x + i, y - 32) + dark(x + i, y + 31) + dark(x - 32, y + i) + dark(x + 31, y + i);
    return black;
}

bool cursor_at(const screen_shot &shot, int x, int y)
{
    // What lies off the screen passes, so a cursor partly over an edge is still recognised by the
    // rest of its frame.
    auto black_or_off = [&](int px, int py) { return !on_screen(shot, px, py) || pure_black(shot, px, py); };
    // The frame's outer line on the left and top, and its inner line on the
    // right and bottom short of the corners: a selection box drawn over the
    // keys' cursor leaves those black (its own lines run one pixel further
    // right and down, its white one crossing the corners).
    for (int i = -32; i <= 31; i++)
        if (!black_or_off(x + i, y - 32) || !black_or_off(x - 32, y + i))
            return false;
    for (int i = -29; i <= 28; i++)
        if (!black_or_off(x + i, y + 29) || !black_or_off(x + 29, y + i))
            return false;
    // The middle is read without a bounds check, so (x, y) itself has to be on the shot.
    return pure_black(shot, x, y);
}

bool selected_under_cursor(const screen_shot &shot, cell c)
{
    return selected_at(shot, c) && cursor_at(shot, c.x * CELL_SIZE + CELL_SIZE / 2, c.y * CELL_SIZE + CELL_SIZE / 2);
}

cell cursor_cell(const screen_shot &shot)
{
    // Only a cursor centred on a cell is found, at (96, 32) for cell (1, 0), say. One that stands
    // between cells gives {-1, -1}, like none at all.
    for (int y = 0; y < BOARD_ROWS; y++)
        for (int x = 0; x < BOARD_COLS; x++)
            if (cursor_at(shot, x * CELL_SIZE + CELL_SIZE / 2, y * CELL_SIZE + CELL_SIZE / 2))
                return {x, y};
    return {-1, -1};
}

arrow_key arrow_toward(cell at, cell target)
{
    // No cursor was found, so there is no direction to work out, and any arrow must do.
    if (at.x < 0)
        return ARROW_UP;
    // The column is settled before the row: from (3, 5) to (6, 2) the way is three times right,
    // then three times up. The caller checks for arrival first, as equal cells would still give an
    // arrow here.
    if (at.x != target.x)
        return at.x < target.x ? ARROW_RIGHT : ARROW_LEFT;
    return at.y < target.y ? ARROW_DOWN : ARROW_UP;
}

bool walk_cursor_to(cell target, const std::function<screen_shot()> &look, const std::function<void(arrow_key)> &press,
                    double retry_s, double limit_s)
{
    auto start = std::chrono::steady_clock::now();
    cell at = cursor_cell(look());
    while (!(at.x == target.x && at.y == target.y)) {
        // Checked only before a press, so the walk can outlast limit_s by one wait of about
        // retry_s.
        if (seconds_since(start) > limit_s)
            return false;
        press(arrow_toward(at, target));
        cell from = at;
        auto pressed = std::chrono::steady_clock::now();
        // One press at a time: the next waits until the cursor is seen in another cell, so that a
        // slow redraw does not lead to a step too many. After retry_s without a move the press
        // counts as lost and is given again.
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            at = cursor_cell(look());
        } while (at.x == from.x && at.y == from.y && seconds_since(pressed) < retry_s);
    }
    return true;
}

bool same_area(const screen_shot &a, const screen_shot &b, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            // Compared in full 8-bit channels, not packed: two captures that differ only in a low
            // bit are different here.
            colour p = a.at(x, y), q = b.at(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                return false;
        }
    return true;
}

bool same_screen(const screen_shot &a, const screen_shot &b)
{
    return same_area(a, b, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

bool same_board_area(const screen_shot &a, const screen_shot &b)
{
    return same_area(a, b, 0, 0, BOARD_W, BOARD_H);
}

// ---- the themes on the board ------------------------------------------------------

std::string theme_path(int theme_number)
{
    return std::string(VELKOR_ASSETS_DIR) + "/" + THEME_FOLDERS[theme_number];
}

theme_floor::theme_floor(const std::string &folder)
{
    // A theme has either one background for the whole board or a single floor tile repeated in
    // every cell; whole_board records which was loaded, and at() reads the bitmap accordingly.
    floor = load_bitmap((folder + "/background.bmp").c_str(), nullptr);
    whole_board = floor != nullptr;
    if (!floor)
        floor = load_bitmap((folder + "/grass.bmp").c_str(), nullptr);
    generator = load_bitmap((folder + "/generator.bmp").c_str(), nullptr);
    node = load_bitmap((folder + "/node.bmp").c_str(), nullptr);
}

theme_floor::~theme_floor()
{
    destroy_bitmap(floor);
    destroy_bitmap(generator);
    destroy_bitmap(node);
}

colour theme_floor::at(int cx, int cy, int x, int y) const
{
    // Pixel (10, 4) of cell (2, 1) is (138, 68) in a whole background, but (10, 4) in a repeated
    // tile.
    int c = whole_board ? getpixel(floor, cx * CELL_SIZE + x, cy * CELL_SIZE + y) : getpixel(floor, x, y);
    return {getr24(c), getg24(c), getb24(c)};
}

bool theme_floor::bare(const screen_shot &shot, int cx, int cy) const
{
    return shows(shot, nullptr, cx, cy);
}

int theme_floor::bare_cells(const screen_shot &shot) const
{
    return cells_showing(shot, nullptr);
}

bool theme_floor::shows(const screen_shot &shot, BITMAP *picture, int cx, int cy) const
{
    // Magenta marks see-through pixels, where the floor is expected. With no picture every pixel
    // counts as see-through, which is how bare() asks for plain floor.
    const int mask = makecol24(255, 0, 255);
    // Samples 19 x 19 pixels, at offsets 4, 7, ... 58, which keeps clear of the outline and
    // selection lines near the cell's edges.
    for (int y = 4; y < 60; y += 3)
        for (int x = 4; x < 60; x += 3) {
            int c = picture ? getpixel(picture, x, y) : mask;
            colour want = c == mask ? at(cx, cy, x, y) : colour{getr24(c), getg24(c), getb24(c)};
            if (!shown_as(shot.at(cx * CELL_SIZE + x, cy * CELL_SIZE + y), want))
                return false;
        }
    return true;
}

int theme_floor::cells_showing(const screen_shot &shot, BITMAP *picture) const
{
    return count_cells([&](cell c) { return shows(shot, picture, c.x, c.y); });
}

int shown_theme(const screen_shot &shot)
{
    // The theme with the most bare floor cells wins, the earlier one on a tie. Fewer than 40
    // matching cells are too few to name a theme, and give -1.
    int best = -1, most = 0;
    for (int t = 0; t < THEME_COUNT; t++) {
        int bare = theme_floor(theme_path(t)).bare_cells(shot);
        if (bare > most) {
            most = bare;
            best = t;
        }
    }
    return most >= 40 ? best : -1;
}

// ---- the board, cell by cell -------------------------------------------------------

int theme_look::floor_at(int px, int py) const
{
    // Takes board pixels: (130, 70) is index 70 * 1024 + 130 = 71810 in a whole background, and 6
    // * 64 + 2 = 386 in a repeated tile.
    return whole_board ? floor[py * BOARD_W + px] : floor[(py % CELL_SIZE) * CELL_SIZE + px % CELL_SIZE];
}

int theme_look::colour_at(int code, int px, int py) const
{
    // An empty cell has no picture of its own, so it is treated as see-through all over and shows
    // the floor.
    int c = code == TILE_EMPTY ? SEE_THROUGH : pictures[code][(py % CELL_SIZE) * CELL_SIZE + px % CELL_SIZE];
    return c == SEE_THROUGH ? floor_at(px, py) : c;
}

static std::vector<int> pixels_of(BITMAP *picture, bool masked)
{
    const int mask = packed16({255, 0, 255});
    std::vector<int> pixels;
    for (int y = 0; y < picture->h; y++)
        for (int x = 0; x < picture->w; x++) {
            int c = getpixel(picture, x, y);
            // The mask is compared after packing, so a near magenta such as {250, 2, 250} is
            // see-through too. Unmasked, as for the floor, magenta stays a colour.
            int p = packed16({getr24(c), getg24(c), getb24(c)});
            pixels.push_back(masked && p == mask ? theme_look::SEE_THROUGH : p);
        }
    return pixels;
}

std::string read_theme_look(int theme_number, theme_look &look)
{
    library_in_process();
    char here[PATH_MAX];
    // The tile set is read from inside the assets folder. The working directory belongs to the
    // whole process, so relative paths used by other threads are affected meanwhile.
    if (!getcwd(here, sizeof here) || chdir(VELKOR_ASSETS_DIR) != 0)
        return "cannot enter " VELKOR_ASSETS_DIR;
    theme = theme_number;
    const char *failure = read_tile_set();
    // Goes back before the read's result is looked at, so that a failed read does not leave the
    // test in the assets folder.
    if (chdir(here) != 0)
        return "cannot go back to the working directory";
    if (failure)
        return failure;
    look.whole_board = background_image != nullptr;
    look.floor = pixels_of(background_image ? background_image : tile_images[TILE_EMPTY], false);
    for (int code = TILE_GENERATOR; code < TILE_CODES; code++)
        look.pictures[code] = pixels_of(tile_images[code], true);
    // The pixels have been copied into `look` by now, so the game's bitmaps can go.
    release_tile_set();
    return "";
}

static bool cell_shows(const screen_shot &shot, const theme_look &look, cell c, int code)
{
    // Every pixel has to match, not a sample as in theme_floor::shows(): a cursor, outline or box
    // over the cell leaves it matching no code.
    for (int y = c.y * CELL_SIZE; y < (c.y + 1) * CELL_SIZE; y++)
        for (int x = c.x * CELL_SIZE; x < (c.x + 1) * CELL_SIZE; x++)
            if (packed16(shot.at(x, y)) != look.colour_at(code, x, y))
                return false;
    return true;
}

grid read_board(const screen_shot &shot, const theme_look &look)
{
    grid codes;
    for (int cx = 0; cx < BOARD_COLS; cx++)
        for (int cy = 0; cy < BOARD_ROWS; cy++) {
            // -1 is no match so far, -2 more than one. If codes 3 and 7 both matched, the cell
            // would be ambiguous and end as -1, the same as a cell that matched none.
            int found = -1;
            for (int code = 0; code < TILE_CODES && found != -2; code++)
                if (cell_shows(shot, look, {cx, cy}, code))
                    found = found == -1 ? code : -2;
            codes[cx][cy] = found == -2 ? -1 : found;
        }
    return codes;
}

bool read_shown_board(const screen_shot &shot, shown_board &board_read)
{
    // Each step needs the one before: the theme picks the pictures, and the pictures give the
    // codes. A failure on the way is reported to the running test as well as returned.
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
    return true;
}

bool read_whole_board(const screen_shot &shot, shown_board &board_read)
{
    if (!read_shown_board(shot, board_read))
        return false;
    int unread = count_cells([&](cell c) { return board_read.codes[c.x][c.y] < 0; });
    EXPECT_EQ(unread, 0) << board_text(board_read.codes);
    return unread == 0;
}

bool movable(const grid &codes, cell c)
{
    int code = codes[c.x][c.y];
    // An unread cell, -1, is ruled out before its code is asked about.
    return code >= 0 && !is_fixed_tile(code);
}

bool board_differs(const screen_shot &a, const screen_shot &b)
{
    return !same_board_area(a, b);
}

bool hidden_cells::hidden(cell c) const
{
    bool box = under_box && c.x >= 6 && c.x <= 9 && c.y >= 5 && c.y <= 6;
    // A cursor at the click point of cell (3, 2), x = 240, spans x from 208 to 271 and so reaches
    // into column 4; the same happens downwards. Hence two columns and two rows.
    bool cursor = (c.x == clicked.x || c.x == clicked.x + 1) && (c.y == clicked.y || c.y == clicked.y + 1);
    bool overlay = under_overlay && c.x <= 1 && c.y == 0;
    return box || cursor || overlay;
}

bool outlines_match(const screen_shot &shot, const grid &reached, const hidden_cells *left_out)
{
    return count_cells([&](cell c) {
               // Wrong either way: a powered cell without an outline and an outline on a cell
               // without power both count.
               return !(left_out && left_out->hidden(c)) && outlined(shot, c.x, c.y) != (reached[c.x][c.y] == 1);
           }) == 0;
}

bool board_matches_around(const screen_shot &shot, const theme_look &look, const grid &expected,
                          const hidden_cells &left_out)
{
    grid read = read_board(shot, look);
    // A cell that could not be read is -1 and so differs from any real code expected there;
    // covered cells have to be named in left_out.
    return count_cells([&](cell c) { return !left_out.hidden(c) && read[c.x][c.y] != expected[c.x][c.y]; }) == 0;
}

std::string board_text(const grid &codes)
{
    std::ostringstream text;
    // Grids are indexed column first, but the text goes row by row, so that it reads as the board
    // looks.
    for (int y = 0; y < BOARD_ROWS; y++)
        for (int x = 0; x < BOARD_COLS; x++)
            text << (codes[x][y] < 0 ? "?" : std::to_string(codes[x][y])) << (x < BOARD_COLS - 1 ? "\t" : "\n");
    return text.str();
}

int cell_click_x(cell c)
{
    return c.x * CELL_SIZE + 48;
}

int cell_click_y(cell c)
{
    return c.y * CELL_SIZE + 48;
}

// ---- evidence -----------------------------------------------------------------------

std::string keep_screen(const screen_shot &shot, const std::string &what)
{
    static int kept = 0;
    std::string test = "outside-a-test";
    if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names, which would otherwise be taken for folders.
    std::replace(test.begin(), test.end(), '/', '-');
    std::filesystem::create_directories("evidence");
    // The process id keeps tests running side by side from overwriting each other's files, and the
    // counter does so for several screens of one test.
    std::string path = "evidence/" + test + "-" + std::to_string(getpid()) + "-" + std::to_string(++kept) + "-" +
                       what + ".ppm";
    shot.save_ppm(path);
    std::cerr << "[ evidence ] " << what << ": screen kept in " << path << std::endl;
    return path;
}

// ---- the game's own check, on a board read ----------------------------------------

// The generator's cell on a board read, or {-1, -1}.
static cell generator_of(const grid &codes)
{
    cell found = {-1, -1};
    count_cells([&](cell c) {
        if (codes[c.x][c.y] == TILE_GENERATOR)
            found = c;
        // Returning false keeps the walk's count at 0, which is not used. Were there several
        // generators, the last one visited would be returned.
        return false;
    });
    return found;
}

grid powered_cells(const grid &codes, bool *solved)
{
    cell generator = generator_of(codes);
    // Works on the game's own globals: whatever board the process held is replaced. The reset
    // comes first, then the cells and the generator's position, which the check starts from.
    reset_headless_game();
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            board[x][y] = codes[x][y];
    generator_x = generator.x;
    generator_y = generator.y;
    int whole = check_network();
    if (solved)
        *solved = whole == 1;
    // Copied out of the game's global, so that a later call does not change a result already
    // returned.
    grid reached;
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            reached[x][y] = powered[x][y];
    return reached;
}
