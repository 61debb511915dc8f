// The real game under stress in its own Xvfb: damaged theme folders, a play
// bot pressing everything but ESC for minutes (once under valgrind in the long
// mode), and storms of keys and buttons during the scramble, slides, the win
// and loss messages and the R overlay. Whatever happens, the game never
// crashes or hangs, its memory stays flat, and ESC ends it with status 0.
//
// What the game shows is read back from the screen: the status lines, the
// message boxes and the R overlay are compared with the same texts drawn here
// in the library's own font.
//
// VELKOR_PLAY_MINUTES sets how long the bot plays (default 1);
// VELKOR_PLAY_VALGRIND=1 also runs its session under valgrind memcheck.
#include <X11/keysym.h>
#include <allegro.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "x_session.h"
#include <X11/extensions/XTest.h>

namespace fs = std::filesystem;

namespace {

const int SCREEN_WIDTH = 1024, SCREEN_HEIGHT = 768;
const int CELL = 64, COLS = 16, ROWS = 11;
// The pointer rests left in the strip below the board: the cursor drawn
// around it covers neither a cell nor the status text (from x = 170).
const int REST_X = 40, REST_Y = 760;
// Generous: the game shares two cores with other tests.
const double START_WAIT_S = 30, STEP_WAIT_S = 30;

struct colour {
    int r, g, b;
};
const colour WHITE{255, 255, 255}, BLACK{0, 0, 0}, RED{255, 0, 0}, YELLOW{255, 255, 0};

struct cell {
    int x, y;
};

bool shown_as(rgb8 p, colour c) { return same_16bit_colour(p, c.r, c.g, c.b); }

// The library without a display, for drawing the texts the game draws and
// reading the theme pictures, in true colour.
class LibraryInProcess : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        set_color_depth(24);
    }
};
const auto *library = ::testing::AddGlobalTestEnvironment(new LibraryInProcess);

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool wait_until(double seconds, const std::function<bool()> &condition, int step_ms = 50)
{
    auto start = std::chrono::steady_clock::now();
    do {
        if (condition())
            return true;
        pause_ms(step_ms);
    } while (seconds_since(start) < seconds);
    return condition();
}

// ---- reading the screen ------------------------------------------------------------

// Does the screen show `text` at (x, y) in the library's 8x8 font, its glyph
// pixels in `ink` and, when `paper` is given, every other pixel of its box in that?
bool shows_text(const screen_shot &shot, int x, int y, const std::string &text, colour ink, const colour *paper)
{
    int w = text_length(font, text.c_str()), h = text_height(font);
    BITMAP *glyphs = create_bitmap(w, h);
    clear_to_color(glyphs, 0);
    textout_ex(glyphs, font, text.c_str(), 0, 0, makecol(255, 255, 255), -1);
    bool same = true;
    for (int gy = 0; gy < h && same; gy++)
        for (int gx = 0; gx < w && same; gx++) {
            if (x + gx < 0 || x + gx >= shot.width() || y + gy < 0 || y + gy >= shot.height())
                continue;
            rgb8 p = shot.at(x + gx, y + gy);
            if (getpixel(glyphs, gx, gy) != 0)
                same = shown_as(p, ink);
            else if (paper)
                same = shown_as(p, *paper);
        }
    destroy_bitmap(glyphs);
    return same;
}

std::string format(const char *pattern, int value)
{
    char text[160];
    snprintf(text, sizeof text, pattern, value, value + 6);
    return text;
}

// The two status lines, read by matching every value they can hold.
int shown_moves(const screen_shot &shot)
{
    for (int moves = 0; moves < 100; moves++)
        if (shows_text(shot, 170, 720,
                       format("SPACEBAR : New Map     F1 : -4 levels     F3 : Toggle Help Mode    Moves Used : %i",
                              moves),
                       WHITE, &BLACK))
            return moves;
    return -1;
}

int shown_level(const screen_shot &shot)
{
    for (int level = 0; level <= 50; level++)
        if (shows_text(shot, 170, 730,
                       format("ESCAPE : Quit          F2 : +4 levels     Current Level : %2d       Moves Allowed : %i ",
                              level),
                       WHITE, &BLACK))
            return level;
    return -1;
}

enum message_kind { NO_MESSAGE, WIN_MESSAGE, LOSS_MESSAGE };

message_kind shown_message(const screen_shot &shot)
{
    const int text_y = (SCREEN_HEIGHT - 8) / 2;
    const std::string win = "YOU ARE A WINNER!", loss = "BETTER LUCK NEXT TIME!";
    if (shows_text(shot, SCREEN_WIDTH / 2 - (int)win.size() * 4, text_y, win, BLACK, &YELLOW))
        return WIN_MESSAGE;
    if (shows_text(shot, SCREEN_WIDTH / 2 - (int)loss.size() * 4, text_y, loss, RED, &BLACK))
        return LOSS_MESSAGE;
    return NO_MESSAGE;
}

// The count of powered nodes that held R shows at the top left, or -1.
int shown_overlay(const screen_shot &shot)
{
    for (int nodes = 10; nodes >= 0; nodes--) {
        char text[32];
        snprintf(text, sizeof text, "%i of %i", nodes, 10);
        if (shows_text(shot, 5, 5, text, WHITE, nullptr))
            return nodes;
    }
    return -1;
}

// Cells outlined in yellow, one pixel inside their edges: help mode's mark of a powered cell.
int yellow_outlined_cells(const screen_shot &shot)
{
    int count = 0;
    for (int cy = 0; cy < ROWS; cy++)
        for (int cx = 0; cx < COLS; cx++) {
            int px = cx * CELL, py = cy * CELL;
            bool outlined = true;
            for (int i = 4; i < 60 && outlined; i += 5)
                outlined = shown_as(shot.at(px + 1, py + i), YELLOW) && shown_as(shot.at(px + 63, py + i), YELLOW) &&
                           shown_as(shot.at(px + i, py + 1), YELLOW) && shown_as(shot.at(px + i, py + 63), YELLOW);
            count += outlined;
        }
    return count;
}

// The selection box on a cell: black, white and black rings from its edge
// inward (its left and top sides, which a cursor at the cell's lower right leaves).
bool selected_at(const screen_shot &shot, cell c)
{
    int px = c.x * CELL, py = c.y * CELL;
    for (int i = 8; i < 16; i += 2)
        if (!(shown_as(shot.at(px, py + i), BLACK) && shown_as(shot.at(px + 1, py + i), WHITE) &&
              shown_as(shot.at(px + 2, py + i), BLACK) && shown_as(shot.at(px + i, py), BLACK) &&
              shown_as(shot.at(px + i, py + 1), WHITE) && shown_as(shot.at(px + i, py + 2), BLACK)))
            return false;
    return true;
}

int selected_cells(const screen_shot &shot)
{
    int count = 0;
    for (int cy = 0; cy < ROWS; cy++)
        for (int cx = 0; cx < COLS; cx++)
            count += selected_at(shot, {cx, cy});
    return count;
}

// Pixels of the black frame the game's cursor draws around (cx, cy).
int cursor_frame_pixels(const screen_shot &shot, int cx, int cy)
{
    int black = 0;
    for (int i = -32; i <= 31; i++) {
        auto dark = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height())
                return false;
            rgb8 p = shot.at(x, y);
            return p.r == 0 && p.g == 0 && p.b == 0;
        };
        black += dark(cx + i, cy - 32) + dark(cx + i, cy + 31) + dark(cx - 32, cy + i) + dark(cx + 31, cy + i);
    }
    return black;
}

bool same_area(const screen_shot &a, const screen_shot &b, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            rgb8 p = a.at(x, y), q = b.at(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                return false;
        }
    return true;
}

bool same_screen(const screen_shot &a, const screen_shot &b)
{
    return same_area(a, b, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

// ---- the theme on the board ------------------------------------------------------

const char *const THEMES[] = {"cpu", "dino", "earth"};

// A theme's floor as its files hold it: the whole-board background, or grass.
struct theme_floor {
    BITMAP *floor = nullptr;
    bool whole_board = false;

    explicit theme_floor(const std::string &folder)
    {
        floor = load_bitmap((folder + "/background.bmp").c_str(), nullptr);
        whole_board = floor != nullptr;
        if (!floor)
            floor = load_bitmap((folder + "/grass.bmp").c_str(), nullptr);
    }
    ~theme_floor() { destroy_bitmap(floor); }
    theme_floor(const theme_floor &) = delete;

    colour at(int cx, int cy, int x, int y) const
    {
        int c = whole_board ? getpixel(floor, cx * CELL + x, cy * CELL + y) : getpixel(floor, x, y);
        return {getr24(c), getg24(c), getb24(c)};
    }

    // The cell shows bare floor (its edges, where boxes and outlines go, left out).
    bool bare(const screen_shot &shot, int cx, int cy) const
    {
        for (int y = 4; y < 60; y += 3)
            for (int x = 4; x < 60; x += 3)
                if (!shown_as(shot.at(cx * CELL + x, cy * CELL + y), at(cx, cy, x, y)))
                    return false;
        return true;
    }

    int bare_cells(const screen_shot &shot) const
    {
        int count = 0;
        for (int cy = 0; cy < ROWS; cy++)
            for (int cx = 0; cx < COLS; cx++)
                count += bare(shot, cx, cy);
        return count;
    }
};

// The theme whose floor most cells show.
int shown_theme(const screen_shot &shot)
{
    int best = -1, most = 0;
    for (int t = 0; t < 3; t++) {
        int bare = theme_floor(std::string(VELKOR_ASSETS_DIR) + "/" + THEMES[t]).bare_cells(shot);
        if (bare > most) {
            most = bare;
            best = t;
        }
    }
    return most >= 40 ? best : -1;
}

// ---- the game's process ----------------------------------------------------------

// The running game: this program's child that is not the X server.
pid_t game_pid()
{
    pid_t found = -1;
    DIR *proc = opendir("/proc");
    while (dirent *entry = readdir(proc)) {
        pid_t pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::string name = line.substr(line.find('(') + 1, close - line.find('(') - 1);
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent;
        rest >> state >> parent;
        if (parent == getpid() && name != "Xvfb")
            found = pid;
    }
    closedir(proc);
    return found;
}

long resident_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

std::string scratch_folder(const std::string &what)
{
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test->name();
    std::replace(name.begin(), name.end(), '/', '-');  // a parameterised test's name has one
    fs::path folder = fs::temp_directory_path() / ("velkor-robust-" + what + "-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

// A script that starts the game another way (under valgrind, or with fewer
// rights); game_run executes it in place of the game.
std::string starter_script(const std::string &folder, const std::string &command)
{
    std::string path = folder + "/start-velkor";
    std::ofstream(path) << "#!/bin/sh\nexec " << command << "\n";
    chmod(path.c_str(), 0755);
    return path;
}

class GameInX : public ::testing::Test {
protected:
    xvfb_server x{SCREEN_WIDTH, SCREEN_HEIGHT};
    Display *d() { return x.display(); }

    void SetUp() override { ASSERT_TRUE(x.running()); }

    screen_shot shot() { return screen_shot(d()); }

    // The status lines read level 0 and no move: the first map is on the screen.
    bool wait_for_first_frame(double seconds = START_WAIT_S)
    {
        move_pointer(d(), REST_X, REST_Y);
        return wait_until(seconds, [&] {
            screen_shot s = shot();
            return shown_level(s) == 0 && shown_moves(s) == 0;
        });
    }

    // The screen stands still for `quiet_ms` (no slide, no scramble) with the
    // pointer at rest; the status lines are readable then.
    bool wait_until_still(double seconds = STEP_WAIT_S, int quiet_ms = 400)
    {
        move_pointer(d(), REST_X, REST_Y);
        auto start = std::chrono::steady_clock::now();
        screen_shot before = shot();
        while (seconds_since(start) < seconds) {
            pause_ms(quiet_ms);
            screen_shot now = shot();
            if (same_screen(before, now) && shown_level(now) >= 0)
                return true;
            before = now;
        }
        return false;
    }

    // The game still presents frames: its cursor follows the pointer to a new place.
    bool presents_frames(double seconds)
    {
        static int turn = 0;
        const cell spots[] = {{300, 300}, {700, 420}, {500, 150}};
        cell from = spots[turn % 3], to = spots[(turn + 1) % 3];
        turn++;
        move_pointer(d(), to.x, to.y);
        bool followed = wait_until(seconds, [&] {
            screen_shot s = shot();
            return cursor_frame_pixels(s, to.x, to.y) == 256 && cursor_frame_pixels(s, from.x, from.y) < 200;
        }, 100);
        move_pointer(d(), REST_X, REST_Y);
        return followed;
    }

    // Moves the pointer and waits to see the game's cursor there, so that a
    // button pressed next acts where the test means it to (the library can
    // take the pointer's move a little off now and then: then it is moved again).
    bool point_at(int px, int py)
    {
        for (int attempt = 1; attempt <= 5; attempt++) {
            if (attempt > 1) {
                move_pointer(d(), px + 1, py + 1);
                pause_ms(50);
            }
            move_pointer(d(), px, py);
            pause_ms(50);
            if (wait_until(3, [&] { return cursor_frame_pixels(shot(), px, py) == 256; }))
                return true;
        }
        return false;
    }

    // A click at the cell's lower right (the cursor's frame then leaves the
    // selection box's top and left sides in view), given again while its
    // effect does not show: under load the library can take a press and its
    // release in one batch and never see the button down.
    bool click_cell_until(cell c, const std::function<bool(const screen_shot &)> &effect)
    {
        for (int attempt = 1; attempt <= 3; attempt++) {
            if (!point_at(std::min(c.x * CELL + 48, SCREEN_WIDTH - 32), c.y * CELL + 48))
                continue;
            press_button(d(), 1, 100);
            if (wait_until(attempt == 3 ? STEP_WAIT_S : 3, [&] { return effect(shot()); }))
                return true;
        }
        return false;
    }

    bool select_cell(cell c)
    {
        return click_cell_until(c, [&](const screen_shot &s) { return selected_at(s, c); });
    }

    // The second click of a move, seen to have counted `moves`.
    bool swap_with(cell c, int moves)
    {
        return click_cell_until(c, [&](const screen_shot &s) { return shown_moves(s) == moves; });
    }

    // F2 `times` times, each new map waited for.
    void raise_level(int times)
    {
        for (int i = 0; i < times; i++) {
            press_key(d(), XK_F2);
            ASSERT_TRUE(wait_until(STEP_WAIT_S, [&] { return shown_level(shot()) == 4 * (i + 1); }));
            ASSERT_TRUE(wait_until_still());
        }
    }

    // ESC held until the game ends (a press during a scramble or a message
    // would otherwise go unseen): its exit status, or -1 when it did not end.
    int quit(game_run &game, double seconds = 30)
    {
        key_down(d(), XK_Escape);
        int status = game.wait_for_exit(seconds);
        key_up(d(), XK_Escape);
        return status;
    }
};

// ---- 1. damaged theme folders ------------------------------------------------------------

// The bytes of a BMP file with a 40-byte header: w x h pixels of `bits` (8 with
// a palette of 3-3-2 colours, 24 or 32), rows bottom-up.
std::string bmp_file(int w, int h, int bits, const std::function<colour(int, int)> &pixel)
{
    auto le = [](std::string &out, uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            out += (char)(v >> (8 * i) & 255);
    };
    const int palette = bits == 8 ? 256 * 4 : 0;
    const int row = (w * bits / 8 + 3) & ~3;
    std::string out = "BM";
    le(out, 14 + 40 + palette + row * h, 4);
    le(out, 0, 4);
    le(out, 14 + 40 + palette, 4);
    le(out, 40, 4);
    le(out, w, 4);
    le(out, h, 4);
    le(out, 1, 2);
    le(out, bits, 2);
    out.append(24, '\0');
    for (int i = 0; bits == 8 && i < 256; i++) {
        out += (char)((i & 3) * 255 / 3);
        out += (char)((i >> 2 & 7) * 255 / 7);
        out += (char)((i >> 5 & 7) * 255 / 7);
        out += '\0';
    }
    for (int y = h - 1; y >= 0; y--) {
        std::string line;
        for (int x = 0; x < w; x++) {
            colour c = pixel(x, y);
            if (bits == 8) {
                line += (char)((c.r >> 5) << 5 | (c.g >> 5) << 2 | c.b >> 6);
            } else {
                line += (char)c.b;
                line += (char)c.g;
                line += (char)c.r;
                if (bits == 32)
                    line += '\0';
            }
        }
        line.resize(row, '\0');
        out += line;
    }
    return out;
}

// A colour as it comes out of an 8-bit file of 3-3-2 colours: the library
// keeps palettes at 6 bits a channel.
colour through_332_palette(colour c)
{
    auto six_bits = [](int v) { return (v >> 2) * 255 / 63; };
    return {six_bits((c.r >> 5) * 255 / 7), six_bits((c.g >> 5) * 255 / 7), six_bits((c.b >> 6) * 255 / 3)};
}

// The node picture every damaged theme gets in the cases that must run: the
// "cpu" node, so the ten nodes look alike whatever theme the game draws.
struct node_picture {
    BITMAP *picture = load_bitmap(VELKOR_ASSETS_DIR "/cpu/node.bmp", nullptr);
    ~node_picture() { destroy_bitmap(picture); }
    colour at(int x, int y) const
    {
        int c = getpixel(picture, x, y);
        return {getr24(c), getg24(c), getb24(c)};
    }
    static bool mask(colour c) { return c.r == 255 && c.g == 0 && c.b == 255; }
};

// Cells whose every non-transparent pixel shows the expected node.
int cells_showing_node(const screen_shot &shot, const std::function<colour(int, int)> &expected)
{
    int count = 0;
    for (int cy = 0; cy < ROWS; cy++)
        for (int cx = 0; cx < COLS; cx++) {
            bool same = true;
            for (int y = 0; y < 64 && same; y += 2)
                for (int x = 0; x < 64 && same; x += 2) {
                    colour c = expected(x, y);
                    if (!node_picture::mask(c))
                        same = shown_as(shot.at(cx * CELL + x, cy * CELL + y), c);
                }
            count += same;
        }
    return count;
}

enum damage_kind {
    MISSING, EMPTY, HEADER_CUT, PIXELS_CUT, DIRECTORY, UNREADABLE, SIZE_32, SIZE_128,
    PALETTE_8_BIT, TRUE_COLOUR_32_BIT, RANDOM_BYTES, RANDOM_BACKGROUND, BACKGROUND_800_600,
};

struct damage_case {
    damage_kind kind;
    const char *name;
    const char *file;
    const char *refusal;  // words of the message box; null when the game must run
};

const damage_case DAMAGES[] = {
    {MISSING, "Missing", "three-way.bmp", "the file is missing"},
    {EMPTY, "Empty", "generator.bmp", "it cannot be read as a BMP picture"},
    {HEADER_CUT, "HeaderCutShort", "corner.bmp", "it cannot be read as a BMP picture"},
    {PIXELS_CUT, "PixelsCutInHalf", "straight.bmp", nullptr},
    {DIRECTORY, "ADirectory", "node.bmp", "it cannot be read as a BMP picture"},
    {UNREADABLE, "Unreadable", "four-way.bmp", "it cannot be read as a BMP picture"},
    {SIZE_32, "ThirtyTwoPixels", "node.bmp", "it is 32 x 32 pixels, not 64 x 64"},
    {SIZE_128, "HundredTwentyEightPixels", "corner.bmp", "it is 128 x 128 pixels, not 64 x 64"},
    {PALETTE_8_BIT, "EightBitPalette", "node.bmp", nullptr},
    {TRUE_COLOUR_32_BIT, "ThirtyTwoBit", "node.bmp", nullptr},
    {RANDOM_BYTES, "RandomBytes", "generator.bmp", "it cannot be read as a BMP picture"},
    {RANDOM_BACKGROUND, "RandomBytesAsBackground", "background.bmp", nullptr},
    {BACKGROUND_800_600, "BackgroundOfAnotherSize", "background.bmp", "it is 800 x 600 pixels, not 1024 x 704"},
};

// The name alone, for test listings.
void PrintTo(const damage_case &c, std::ostream *out)
{
    *out << c.name << " " << c.file;
}

class DamagedThemeInX : public GameInX, public ::testing::WithParamInterface<damage_case> {};

TEST_P(DamagedThemeInX, RunsOrStopsWithTheFileNamedNeverCrashesOrHangs)
{
    const damage_case &c = GetParam();
    const std::string themes = scratch_folder("themes");
    fs::copy(VELKOR_ASSETS_DIR, themes, fs::copy_options::recursive);
    node_picture node;
    std::mt19937 random(1234);
    std::string program = VELKOR_BINARY;
    for (const char *folder : THEMES) {
        fs::path file = fs::path(themes) / folder / c.file;
        std::string original;
        {
            std::ifstream in(file, std::ios::binary);
            original.assign(std::istreambuf_iterator<char>(in), {});
        }
        fs::remove(file);
        std::string bytes;
        switch (c.kind) {
        case MISSING: continue;
        case EMPTY: break;
        case HEADER_CUT: bytes = original.substr(0, 20); break;
        case PIXELS_CUT: bytes = original.substr(0, original.size() / 2); break;
        case DIRECTORY: fs::create_directory(file); continue;
        case UNREADABLE: bytes = original; break;
        case SIZE_32:
        case SIZE_128: {
            int side = c.kind == SIZE_32 ? 32 : 128;
            bytes = bmp_file(side, side, 24, [](int x, int y) { return colour{x * 2, y * 2, 128}; });
            break;
        }
        case PALETTE_8_BIT: bytes = bmp_file(64, 64, 8, [&](int x, int y) { return node.at(x, y); }); break;
        case TRUE_COLOUR_32_BIT: bytes = bmp_file(64, 64, 32, [&](int x, int y) { return node.at(x, y); }); break;
        case RANDOM_BYTES:
        case RANDOM_BACKGROUND:
            bytes.resize(c.kind == RANDOM_BYTES ? 12342 : 2162742);
            for (char &b : bytes)
                b = (char)(random() & 255);
            break;
        case BACKGROUND_800_600:
            bytes = bmp_file(800, 600, 24, [](int x, int y) { return colour{x & 255, y & 255, 60}; });
            break;
        }
        std::ofstream(file, std::ios::binary) << bytes;
        if (c.kind == UNREADABLE) {
            chmod(file.c_str(), 0);
            // Root reads any file: the game then starts without the right to
            // pass over file permissions.
            if (geteuid() == 0)
                program = starter_script(themes, std::string("setpriv --bounding-set=-dac_override,-dac_read_search ") +
                                                     VELKOR_BINARY);
        }
    }

    game_run game(x.display_name(), themes, program);
    if (c.refusal) {
        EXPECT_EQ(game.wait_for_exit(START_WAIT_S), 1) << game.error_output();
        std::string messages = game.messages();
        bool named = false;
        for (const char *folder : THEMES)
            named |= messages.find(std::string(folder) + "/" + c.file + ": " + c.refusal) != std::string::npos;
        EXPECT_TRUE(named) << "message box: " << messages << "\nstderr: " << game.error_output();
    } else {
        ASSERT_TRUE(wait_for_first_frame()) << game.error_output() << game.messages();
        ASSERT_TRUE(wait_until_still());
        screen_shot s = shot();
        if (c.kind == PALETTE_8_BIT) {
            EXPECT_EQ(cells_showing_node(s, [&](int x, int y) { return through_332_palette(node.at(x, y)); }), 10);
        }
        if (c.kind == TRUE_COLOUR_32_BIT) {
            EXPECT_EQ(cells_showing_node(s, [&](int x, int y) { return node.at(x, y); }), 10);
        }
        if (c.kind == RANDOM_BACKGROUND) {
            // The background is ignored: the shown theme lays its grass under every cell.
            int grass_cells = 0;
            for (const char *folder : THEMES) {
                fs::remove(fs::path(themes) / folder / "background.bmp");
                grass_cells = std::max(grass_cells, theme_floor(themes + "/" + folder).bare_cells(s));
            }
            EXPECT_GE(grass_cells, 40);
        }
        if (HasFailure())
            s.save_ppm(::testing::TempDir() + "velkor-robust-" + c.name + ".ppm");
        EXPECT_TRUE(presents_frames(STEP_WAIT_S));
        EXPECT_EQ(quit(game), 0);
        EXPECT_EQ(game.messages(), "");
    }
    fs::remove_all(themes);
}

INSTANTIATE_TEST_SUITE_P(EachDamage, DamagedThemeInX, ::testing::ValuesIn(DAMAGES),
                         [](const ::testing::TestParamInfo<damage_case> &info) { return info.param.name; });

// ---- 4. long play ------------------------------------------------------------------

double play_minutes()
{
    const char *setting = getenv("VELKOR_PLAY_MINUTES");
    double minutes = setting ? atof(setting) : 1.0;
    return minutes > 0 ? minutes : 1.0;
}

// Everything a player can press but ESC, at random, anywhere on the screen.
class play_bot {
public:
    play_bot(Display *display, unsigned seed, int hold_ms) : d(display), random(seed), hold(hold_ms) {}

    void act()
    {
        int what = pick(100);
        if (what < 50) {
            move_pointer(d, pick(SCREEN_WIDTH), pick(SCREEN_HEIGHT));
            pause_ms(hold / 2);
            press_button(d, 1 + pick(3), hold + pick(hold));
            clicks++;
        } else if (what < 58) {
            move_pointer(d, pick(SCREEN_WIDTH), pick(SCREEN_HEIGHT));
        } else {
            const KeySym keys[] = {XK_F1, XK_F2, XK_F3, XK_space, XK_r, XK_F11};
            KeySym key = keys[pick(6)];
            // R is now and then held for a while, as a player reading the count would.
            int held = key == XK_r && pick(4) == 0 ? 300 + pick(1200) : hold + pick(hold);
            press_key(d, key, held);
            presses++;
        }
        pause_ms(20 + pick(130));
    }

    long clicks = 0, presses = 0;

private:
    Display *d;
    std::mt19937 random;
    int hold;
    int pick(int n) { return (int)(random() % (unsigned)n); }
};

struct rss_sample {
    double second;
    long kb;
};

class LongPlay : public GameInX {
protected:
    // Plays for `minutes`, checking every `check_every` seconds that frames
    // still come; returns the resident memory seen at each check.
    std::vector<rss_sample> play(double minutes, int hold_ms, double check_every, double frame_wait)
    {
        std::vector<rss_sample> samples;
        play_bot bot(d(), 20260101u, hold_ms);
        pid_t pid = game_pid();
        EXPECT_GT(pid, 0);
        auto start = std::chrono::steady_clock::now();
        double next_check = check_every;
        while (seconds_since(start) < minutes * 60) {
            bot.act();
            if (seconds_since(start) >= next_check) {
                EXPECT_TRUE(presents_frames(frame_wait)) << "no frame after " << seconds_since(start) << " s";
                if (HasFailure())
                    break;
                samples.push_back({seconds_since(start), resident_kb(pid)});
                next_check = seconds_since(start) + check_every;
            }
        }
        printf("[ play ] %.1f minutes: %ld clicks, %ld key presses\n", seconds_since(start) / 60, bot.clicks,
               bot.presses);
        return samples;
    }
};

TEST_F(LongPlay, RandomKeysAndClicksForMinutesKeepFramesComingAndMemoryFlat)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
    const double minutes = play_minutes();
    std::vector<rss_sample> samples = play(minutes, 60, 10, STEP_WAIT_S);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(game.exited()) << game.error_output();

    // Memory after the warm-up (the first minute, or the first third of a
    // shorter run) stays within a few megabytes: one tile set with its
    // background is 1.5 MB, and a lost set per map would pile up far beyond.
    const double warm_up = std::min(60.0, minutes * 60 / 3);
    long at_warm_up = -1, highest = 0, lowest = 1L << 40;
    for (const rss_sample &s : samples)
        if (s.second >= warm_up) {
            if (at_warm_up < 0)
                at_warm_up = s.kb;
            highest = std::max(highest, s.kb);
            lowest = std::min(lowest, s.kb);
        }
    ASSERT_GT(at_warm_up, 0) << "no memory sample after the warm-up";
    printf("[ play ] resident memory: %ld kB after %.0f s, then between %ld and %ld kB (%zu samples)\n", at_warm_up,
           warm_up, lowest, highest, samples.size());
    EXPECT_LE(highest - at_warm_up, 6 * 1024);

    EXPECT_EQ(quit(game), 0) << game.error_output();
    EXPECT_EQ(game.messages(), "");
}

// Valgrind's report: every invalid access, and the definite leaks whose
// allocation passes through the game's own code (a frame with one of its
// source files and a line).
struct memcheck_report {
    int invalid_reads = 0, invalid_writes = 0, game_leaks = 0;
    std::string leak_records, summary;

    explicit memcheck_report(const std::string &log)
    {
        std::istringstream lines(log);
        std::string line, record;
        bool in_leak = false;
        const std::regex game_frame(R"(\((main|game|input|board|mapgen|shape|power|scramble|swap|tileset|render|present|memory_screen)\.cpp:\d+\))");
        auto end_record = [&] {
            if (in_leak && std::regex_search(record, game_frame)) {
                game_leaks++;
                leak_records += record + "\n";
            }
            in_leak = false;
            record.clear();
        };
        while (std::getline(lines, line)) {
            std::string text = line.substr(std::min(line.find(' ') + 1, line.size()));
            text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
            if (text.empty())
                end_record();
            invalid_reads += text.rfind("Invalid read", 0) == 0;
            invalid_writes += text.rfind("Invalid write", 0) == 0;
            if (text.find("are definitely lost") != std::string::npos)
                in_leak = true;
            if (in_leak)
                record += line + "\n";
            if (text.rfind("definitely lost:", 0) == 0 || text.rfind("ERROR SUMMARY:", 0) == 0)
                summary += text + "\n";
        }
        end_record();
    }
};

TEST_F(LongPlay, UnderValgrindNoInvalidAccessAndNoLeakFromTheGame)
{
    if (!getenv("VELKOR_PLAY_VALGRIND") || std::string(getenv("VELKOR_PLAY_VALGRIND")) != "1")
        GTEST_SKIP() << "the long mode (scripts/test --long) runs this one";
    const std::string folder = scratch_folder("valgrind");
    const std::string log = folder + "/memcheck.log";
    const std::string program = starter_script(
        folder, "valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --num-callers=30 --log-file=" +
                    log + " " + VELKOR_BINARY);
    game_run game(x.display_name(), VELKOR_ASSETS_DIR, program);
    ASSERT_TRUE(wait_for_first_frame(300)) << game.error_output();
    // Under valgrind the game runs many times slower: inputs are held longer
    // and frames get minutes to come.
    play(play_minutes(), 300, 30, 240);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(quit(game, 600), 0) << game.error_output();

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    memcheck_report report(text);
    printf("[ valgrind ] %d invalid reads, %d invalid writes, %d definite leaks through the game's code\n%s",
           report.invalid_reads, report.invalid_writes, report.game_leaks, report.summary.c_str());
    EXPECT_NE(report.summary.find("ERROR SUMMARY"), std::string::npos) << "no valgrind report in " << log;
    EXPECT_EQ(report.invalid_reads, 0);
    EXPECT_EQ(report.invalid_writes, 0);
    EXPECT_EQ(report.game_leaks, 0) << report.leak_records;
    if (!HasFailure())
        fs::remove_all(folder);
}

// ---- 5. input storms ----------------------------------------------------------------

class Storm : public GameInX {
protected:
    // Quick presses and clicks of everything but ESC (and but R, which the
    // storms hold on their own), all released before the next.
    void storm(int rounds)
    {
        const KeySym keys[] = {XK_F1, XK_F2, XK_F3, XK_space, XK_F11};
        for (int i = 0; i < rounds; i++) {
            press_key(d(), keys[i % 5], 60);
            move_pointer(d(), 100 + 130 * (i % 7), 100 + 90 * (i % 8));
            press_button(d(), 1 + i % 3, 60);
        }
        move_pointer(d(), REST_X, REST_Y);
    }

    // A win or loss message has just shown: a click in its first half second,
    // then F1, F2 and F3 go unseen; SPACE after the half second ends it.
    void storm_the_message(message_kind shown)
    {
        auto shown_at = std::chrono::steady_clock::now();
        press_button(d(), 1, 60);
        for (KeySym key : {XK_F1, XK_F2, XK_F3})
            press_key(d(), key, 60);
        while (seconds_since(shown_at) < 0.8)
            pause_ms(10);
        ASSERT_EQ(shown_message(shot()), shown) << "the message went before SPACE";
        press_key(d(), XK_space);
        ASSERT_TRUE(wait_until(STEP_WAIT_S, [&] { return shown_message(shot()) == NO_MESSAGE; }));
    }

    // Every quick press made while the game was busy elsewhere was lost: the
    // level, help mode, the moves and the selection are as they were.
    void expect_untouched(int level)
    {
        ASSERT_TRUE(wait_until_still());
        screen_shot s = shot();
        EXPECT_EQ(shown_level(s), level);
        EXPECT_EQ(shown_moves(s), 0);
        EXPECT_EQ(yellow_outlined_cells(s), 0);
        EXPECT_EQ(selected_cells(s), 0);
        EXPECT_EQ(shown_message(s), NO_MESSAGE);
    }
};

// R held through a scramble keeps it at its first check until R is up: every
// press made meanwhile (during its slides, then during the wait) goes unseen.
TEST_F(Storm, PressesDuringTheScrambleAreLost)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
    ASSERT_NO_FATAL_FAILURE(raise_level(3));

    key_down(d(), XK_r);
    press_key(d(), XK_space);
    pause_ms(300);
    screen_shot before = shot();
    storm(6);
    // The scramble is still on: it waits at its check with the count shown.
    ASSERT_TRUE(wait_until(STEP_WAIT_S, [&] { return shown_overlay(shot()) >= 0; }));
    screen_shot waiting = shot();
    EXPECT_FALSE(same_screen(before, waiting)) << "the scramble did not move a piece";
    // Nothing is presented while R is held: the cursor does not follow.
    move_pointer(d(), 600, 300);
    pause_ms(400);
    EXPECT_TRUE(same_area(waiting, shot(), 0, 0, SCREEN_WIDTH, 704));
    storm(3);
    key_up(d(), XK_r);

    expect_untouched(12);
    EXPECT_TRUE(presents_frames(STEP_WAIT_S));
    EXPECT_EQ(quit(game), 0) << game.error_output();
}

// Does the cell show the picture (drawn masked on the floor)?
static bool cell_shows(const screen_shot &s, const theme_floor &floor, BITMAP *picture, int cx, int cy)
{
    const int mask = makecol24(255, 0, 255);
    for (int y = 4; y < 60; y += 3)
        for (int x = 4; x < 60; x += 3) {
            int c = getpixel(picture, x, y);
            colour want = c == mask ? floor.at(cx, cy, x, y) : colour{getr24(c), getg24(c), getb24(c)};
            if (!shown_as(s.at(cx * CELL + x, cy * CELL + y), want))
                return false;
        }
    return true;
}

// A movable piece (neither the generator nor a node) and an empty cell, as
// the screen shows them.
static bool piece_and_gap(const screen_shot &s, cell &piece, cell &gap)
{
    int theme = shown_theme(s);
    if (theme < 0) {
        s.save_ppm(::testing::TempDir() + "velkor-robust-no-theme.ppm");
        return false;
    }
    const std::string folder = std::string(VELKOR_ASSETS_DIR) + "/" + THEMES[theme];
    theme_floor floor(folder);
    BITMAP *generator = load_bitmap((folder + "/generator.bmp").c_str(), nullptr);
    BITMAP *node = load_bitmap((folder + "/node.bmp").c_str(), nullptr);
    bool have_piece = false, have_gap = false;
    std::vector<cell> bare;
    for (int cy = 0; cy < ROWS; cy++)
        for (int cx = 0; cx < COLS; cx++) {
            if (floor.bare(s, cx, cy))
                bare.push_back({cx, cy});
            else if (!have_piece && !cell_shows(s, floor, generator, cx, cy) && !cell_shows(s, floor, node, cx, cy)) {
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
    destroy_bitmap(generator);
    destroy_bitmap(node);
    return have_piece && have_gap;
}

// A swap's slides: a key that goes down as they begin is held through them
// and acts once on its release afterwards; a quick click made meanwhile is
// not seen as a second click.
TEST_F(Storm, AKeyHeldThroughTheSlidesActsOnceAfterwards)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
    ASSERT_TRUE(wait_until_still());
    screen_shot before = shot();
    cell piece{}, gap{};
    ASSERT_TRUE(piece_and_gap(before, piece, gap));
    SCOPED_TRACE(::testing::Message() << "piece " << piece.x << "," << piece.y << ", gap " << gap.x << "," << gap.y);

    ASSERT_TRUE(select_cell(piece));
    // F3 goes down while the second click is held; the release starts the slides.
    ASSERT_TRUE(point_at(std::min(gap.x * CELL + 48, SCREEN_WIDTH - 32), gap.y * CELL + 48));
    XTestFakeButtonEvent(d(), 1, True, 0);
    XFlush(d());
    pause_ms(100);
    key_down(d(), XK_F3);
    pause_ms(50);
    XTestFakeButtonEvent(d(), 1, False, 0);
    XFlush(d());
    pause_ms(1000);
    key_up(d(), XK_F3);

    ASSERT_TRUE(wait_until_still());
    screen_shot after = shot();
    EXPECT_EQ(shown_moves(after), 1);
    EXPECT_GT(yellow_outlined_cells(after), 0) << "F3 held through the slides acts once";
    EXPECT_EQ(selected_cells(after), 0);
    // The piece left its cell for the gap.
    int theme = shown_theme(after);
    ASSERT_GE(theme, 0);
    theme_floor floor(std::string(VELKOR_ASSETS_DIR) + "/" + THEMES[theme]);
    EXPECT_TRUE(floor.bare(after, piece.x, piece.y));
    EXPECT_FALSE(floor.bare(after, gap.x, gap.y));
    if (HasFailure())
        after.save_ppm(::testing::TempDir() + "velkor-robust-slides.ppm");
    EXPECT_EQ(quit(game), 0) << game.error_output();
}

// Seven counted moves at level 0, a piece moved into an empty cell and back,
// bring the loss message. A click in its first half
// second and every key but SPACE go unseen; SPACE ends it, used up.
TEST_F(Storm, PressesDuringTheLossMessageAreLostButTheDismissal)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
    ASSERT_TRUE(wait_until_still());
    cell a{}, b{};
    ASSERT_TRUE(piece_and_gap(shot(), a, b));
    for (int move = 1; move <= 7; move++) {
        ASSERT_TRUE(select_cell(a)) << "move " << move;
        ASSERT_TRUE(swap_with(b, move)) << "move " << move;
        std::swap(a, b);
    }
    ASSERT_TRUE(wait_until(STEP_WAIT_S, [&] { return shown_message(shot()) == LOSS_MESSAGE; }, 10));
    ASSERT_NO_FATAL_FAILURE(storm_the_message(LOSS_MESSAGE));
    expect_untouched(0);
    EXPECT_EQ(quit(game), 0) << game.error_output();
}

// The cells whose pictures differ between two captures (their insides only:
// the R overlay covers the top of the first row).
static std::vector<cell> changed_cells(const screen_shot &a, const screen_shot &b)
{
    std::vector<cell> changed;
    for (int cy = 0; cy < ROWS; cy++)
        for (int cx = 0; cx < COLS; cx++)
            if (!same_area(a, b, cx * CELL + 4, cy * CELL + 16, 56, 44))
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
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
    ASSERT_TRUE(wait_until_still());
    std::vector<cell> changed;
    for (int attempt = 0; attempt < 5 && changed.size() != 2; attempt++) {
        key_down(d(), XK_F11);
        key_down(d(), XK_r);
        press_key(d(), XK_space);
        bool held_solved = wait_until(STEP_WAIT_S, [&] { return shown_overlay(shot()) == 10; });
        screen_shot solved = shot();
        key_up(d(), XK_r);
        pause_ms(300);
        key_up(d(), XK_F11);
        ASSERT_TRUE(held_solved) << "the scramble did not wait at its first check";
        ASSERT_TRUE(wait_until_still());
        changed = changed_cells(solved, shot());
    }
    ASSERT_EQ(changed.size(), 2u);
    ASSERT_TRUE(select_cell(changed[0]));
    ASSERT_TRUE(swap_with(changed[1], 1));
    bool won = wait_until(STEP_WAIT_S, [&] { return shown_message(shot()) == WIN_MESSAGE; }, 10);
    if (!won)
        shot().save_ppm(::testing::TempDir() + "velkor-robust-no-win.ppm");
    ASSERT_TRUE(won) << "cells " << changed[0].x << "," << changed[0].y << " and " << changed[1].x << ","
                     << changed[1].y;
    ASSERT_NO_FATAL_FAILURE(storm_the_message(WIN_MESSAGE));
    expect_untouched(1);
    EXPECT_EQ(quit(game), 0) << game.error_output();
}

// In help mode a click asks for a check; with R held the game shows the count
// and stands still until R is up, whatever else is pressed.
TEST_F(Storm, RHeldInHelpModeHoldsTheGameUntilReleased)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
    ASSERT_TRUE(wait_until_still());
    press_key(d(), XK_F3);
    ASSERT_TRUE(wait_until(STEP_WAIT_S, [&] { return yellow_outlined_cells(shot()) > 0; }));
    ASSERT_TRUE(wait_until_still());

    key_down(d(), XK_r);
    move_pointer(d(), 600, 745);  // the status area: the click selects nothing
    pause_ms(50);
    press_button(d(), 1, 100);
    ASSERT_TRUE(wait_until(STEP_WAIT_S, [&] { return shown_overlay(shot()) >= 0; }));
    pause_ms(300);
    screen_shot held = shot();
    storm(5);
    move_pointer(d(), 500, 400);
    pause_ms(2000);
    EXPECT_TRUE(same_area(held, shot(), 0, 0, SCREEN_WIDTH, 704)) << "the game moved while R was held";
    key_up(d(), XK_r);

    ASSERT_TRUE(wait_until_still());
    screen_shot after = shot();
    EXPECT_EQ(shown_level(after), 0);
    EXPECT_EQ(shown_moves(after), 0);
    EXPECT_GT(yellow_outlined_cells(after), 0) << "help mode is still on";
    EXPECT_EQ(selected_cells(after), 0);
    EXPECT_TRUE(presents_frames(STEP_WAIT_S));
    EXPECT_EQ(quit(game), 0) << game.error_output();
}

// F1, F2, SPACE and F3 held together: the game waits on the first it tests
// (F1) and draws nothing; then each key still down when its turn comes acts
// once on its release, and a key released while another is awaited is lost.
TEST_F(Storm, AllCommandKeysHeldTogetherThenReleased)
{
    struct release_case {
        const char *order_name;
        std::vector<KeySym> order;
        int level_after;     // from level 8
        bool help_after;     // help mode starts off
    };
    const release_case cases[] = {
        // In the order they are tested: all four act (-4, +4, a new map, help on).
        {"F1 F2 SPACE F3", {XK_F1, XK_F2, XK_space, XK_F3}, 8, true},
        // F2 goes while F1 is awaited, F3 while SPACE is: only F1 and SPACE act.
        {"F2 F1 F3 SPACE", {XK_F2, XK_F1, XK_F3, XK_space}, 4, true},
    };
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
    ASSERT_NO_FATAL_FAILURE(raise_level(2));
    for (const release_case &c : cases) {
        SCOPED_TRACE(c.order_name);
        ASSERT_TRUE(wait_until_still());
        if (shown_level(shot()) != 8) {
            // Back to 8 for the next case.
            press_key(d(), XK_F2);
            ASSERT_TRUE(wait_until(STEP_WAIT_S, [&] { return shown_level(shot()) == 8; }));
            ASSERT_TRUE(wait_until_still());
        }
        key_down(d(), XK_F1);
        pause_ms(150);
        for (KeySym key : {XK_F2, XK_space, XK_F3})
            key_down(d(), key);
        pause_ms(300);
        screen_shot held = shot();
        move_pointer(d(), 520, 330);
        pause_ms(500);
        EXPECT_TRUE(same_screen(held, shot())) << "the game drew while a key was held";
        for (KeySym key : c.order) {
            key_up(d(), key);
            pause_ms(250);
        }
        ASSERT_TRUE(wait_until_still());
        screen_shot after = shot();
        EXPECT_EQ(shown_level(after), c.level_after);
        EXPECT_EQ(yellow_outlined_cells(after) > 0, c.help_after);
        EXPECT_EQ(shown_moves(after), 0);
    }
    EXPECT_TRUE(presents_frames(STEP_WAIT_S));
    EXPECT_EQ(quit(game), 0) << game.error_output();
}

}  // namespace
