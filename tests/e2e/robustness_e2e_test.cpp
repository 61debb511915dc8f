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
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bmp_file.h"
#include "screen_reading.h"
#include "x_session.h"

namespace fs = std::filesystem;

namespace {

// The pointer rests left in the strip below the board: the cursor drawn
// around it covers neither a cell nor the status text (from x = 170).
const int REST_X = 40, REST_Y = 760;
// Generous: the game shares two cores with other tests.
const double START_WAIT_S = 30, STEP_WAIT_S = 30;
// A message stormed this many times at most until the click lands in its first half second.
const int STORM_ATTEMPTS = 5;
const int CELL = CELL_SIZE, COLS = BOARD_COLS, ROWS = BOARD_ROWS;

// ---- the game's process ----------------------------------------------------------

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
    // The game learns where the pointer is only from a motion its window sees,
    // so the pointer is led over the board and back to rest: else its cursor
    // could stay in the middle of the board, over a cell a test reads.
    bool wait_for_first_frame(double seconds = START_WAIT_S)
    {
        move_pointer(d(), REST_X, REST_Y);
        bool shown = wait_until(seconds, [&] {
            screen_shot s = shot();
            return shown_level(s) == 0 && shown_moves(s) == 0;
        });
        point_at(d(), 300, 300);
        move_pointer(d(), REST_X, REST_Y);
        // On a busy machine the screen can stand still a while before the
        // game sees the pointer leave: its cursor must be seen gone first.
        return shown && wait_until(seconds, [&] { return !cursor_at(shot(), 300, 300); });
    }

    // No slide or scramble runs: the screen stands still with the pointer at rest.
    bool wait_until_still(double seconds = STEP_WAIT_S) { return ::wait_until_still(d(), REST_X, REST_Y, seconds); }

    // The game still presents frames: its cursor follows the pointer to a new place.
    bool presents_frames(double seconds)
    {
        static int turn = 0;
        const cell spots[] = {{300, 300}, {700, 420}, {500, 150}};
        cell from = spots[turn % 3], to = spots[(turn + 1) % 3];
        turn++;
        bool followed = point_at(d(), to.x, to.y, seconds / 5);
        screen_shot s = shot();
        followed = followed && cursor_frame_pixels(s, to.x, to.y) == 256 && cursor_frame_pixels(s, from.x, from.y) < 200;
        move_pointer(d(), REST_X, REST_Y);
        return followed;
    }

    bool select_cell(cell c)
    {
        return click_cell_until(d(), c, [&] { return selected_at(shot(), c); });
    }

    // The second click of a move, seen to have counted `moves`.
    bool swap_with(cell c, int moves)
    {
        return click_cell_until(d(), c, [&] { return shown_moves(shot()) == moves; });
    }

    // A command key pressed until the status line shows the level it leads
    // to, then its new map waited for.
    ::testing::AssertionResult change_level(KeySym key, int to)
    {
        if (!give_until_seen([&] { press_key(d(), key); }, [&] { return shown_level(shot()) == to; }))
            return ::testing::AssertionFailure() << "level " << to << " not shown";
        if (!wait_until_still())
            return ::testing::AssertionFailure() << "the map at level " << to << " never stood still";
        return ::testing::AssertionSuccess();
    }

    int quit(game_run &game, double seconds = 30) { return quit_with_escape(d(), game, seconds); }
};

// ---- 1. damaged theme folders ------------------------------------------------------------

// A BMP file of the picture `pixel` gives, as the shared writer makes it.
std::string picture_file(int w, int h, int bits, const std::function<colour(int, int)> &pixel)
{
    return ::bmp_file(w, h, bits, [&](int x, int y) {
        colour c = pixel(x, y);
        return bmp_colour{c.r, c.g, c.b};
    });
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
    for (const char *folder : THEME_FOLDERS) {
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
            bytes = picture_file(side, side, 24, [](int x, int y) { return colour{x * 2, y * 2, 128}; });
            break;
        }
        case PALETTE_8_BIT: bytes = picture_file(64, 64, 8, [&](int x, int y) { return node.at(x, y); }); break;
        case TRUE_COLOUR_32_BIT: bytes = picture_file(64, 64, 32, [&](int x, int y) { return node.at(x, y); }); break;
        case RANDOM_BYTES:
        case RANDOM_BACKGROUND:
            bytes.resize(c.kind == RANDOM_BYTES ? 12342 : 2162742);
            for (char &b : bytes)
                b = (char)(random() & 255);
            break;
        case BACKGROUND_800_600:
            bytes = picture_file(800, 600, 24, [](int x, int y) { return colour{x & 255, y & 255, 60}; });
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
        for (const char *folder : THEME_FOLDERS)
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
            for (const char *folder : THEME_FOLDERS) {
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

// ---- 2. long play ------------------------------------------------------------------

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
    std::vector<rss_sample> play(pid_t pid, double minutes, int hold_ms, double check_every, double frame_wait)
    {
        std::vector<rss_sample> samples;
        play_bot bot(d(), 20260101u, hold_ms);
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
    std::vector<rss_sample> samples = play(game.process_id(), minutes, 60, 10, STEP_WAIT_S);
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

// The names of the game's source files (board.cpp, swap.cpp, ...) as the tree
// holds them when the test runs: a file added later is one of them too.
std::vector<std::string> game_source_files()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(VELKOR_SOURCE_DIR) / "src", ec))
        if (entry.is_regular_file() && entry.path().extension() == ".cpp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A frame of a valgrind stack in one of `files`: "(name.cpp:123)".
std::regex frame_in(const std::vector<std::string> &files)
{
    std::string alternatives;
    for (const std::string &name : files) {
        if (!alternatives.empty())
            alternatives += "|";
        for (char c : name)
            alternatives += std::isalnum((unsigned char)c) || c == '_' || c == '-' ? std::string(1, c)
                                                                                    : std::string("\\") + c;
    }
    return std::regex("\\((" + alternatives + "):\\d+\\)");
}

// Valgrind's report: every invalid access, and the definite leaks whose
// allocation passes through the game's own code (a frame with one of its
// source files and a line).
struct memcheck_report {
    int invalid_reads = 0, invalid_writes = 0, game_leaks = 0;
    std::string leak_records, summary;

    memcheck_report(const std::string &log, const std::vector<std::string> &game_files)
    {
        std::istringstream lines(log);
        std::string line, record;
        bool in_leak = false;
        const std::regex game_frame = frame_in(game_files);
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

// A leak record as memcheck writes it, allocated through `frames` (innermost first).
std::string leak_record(const std::vector<std::string> &frames)
{
    std::string record = "==4242== 1,536 bytes in 1 blocks are definitely lost in loss record 7 of 9\n"
                         "==4242==    at 0x4848899: malloc (vg_replace_malloc.c:381)\n";
    for (const std::string &frame : frames)
        record += "==4242==    by 0x10C2A4: " + frame + "\n";
    return record + "==4242== \n";
}

// The leak count that judges the valgrind session: a definite leak whose
// stack passes through any of the game's source files counts, one that stays
// in the library and the runtime does not.
TEST(MemcheckReport, ALeakThroughAnyOfTheGamesSourceFilesCounts)
{
    const std::vector<std::string> files = game_source_files();
    ASSERT_FALSE(files.empty()) << "no source file under " VELKOR_SOURCE_DIR "/src";
    const std::string library_only = leak_record({"_xwin_create_screen (xwin.c:1021)", "set_gfx_mode (graphics.c:586)"});
    EXPECT_EQ(memcheck_report(library_only, files).game_leaks, 0);
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        std::string log = library_only +
                          leak_record({"create_bitmap_ex (graphics.c:1043)", "some_step (" + file + ":42)",
                                       "__libc_start_call_main (libc_start_call_main.h:58)"}) +
                          "==4242== ERROR SUMMARY: 1 errors from 1 contexts\n";
        memcheck_report report(log, files);
        EXPECT_EQ(report.game_leaks, 1) << report.leak_records;
        // Only the file's own name: another with it as its tail is not the game's.
        EXPECT_EQ(memcheck_report(leak_record({"step (not_" + file + ":42)"}), files).game_leaks, 0);
    }
}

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
    // The starter script execs valgrind, which runs the game in its own process.
    play(game.process_id(), play_minutes(), 300, 30, 240);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(quit(game, 600), 0) << game.error_output();

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    memcheck_report report(text, game_source_files());
    printf("[ valgrind ] %d invalid reads, %d invalid writes, %d definite leaks through the game's code\n%s",
           report.invalid_reads, report.invalid_writes, report.game_leaks, report.summary.c_str());
    EXPECT_NE(report.summary.find("ERROR SUMMARY"), std::string::npos) << "no valgrind report in " << log;
    EXPECT_EQ(report.invalid_reads, 0);
    EXPECT_EQ(report.invalid_writes, 0);
    EXPECT_EQ(report.game_leaks, 0) << report.leak_records;
    if (!HasFailure())
        fs::remove_all(folder);
}

// ---- 3. input storms ----------------------------------------------------------------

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
        while (seconds_since(last_without) < 0.8)
            pause_ms(10);
        message_kind still = shown_message(message_area(d()));
        double looked = seconds_since(last_without);
        judged = click_done < 0.4 && looked < 1.9;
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
            ASSERT_TRUE(wait_until_still());
            ASSERT_NO_FATAL_FAILURE(one_attempt(judged));
        }
        EXPECT_TRUE(judged) << "no click came within the message's first half second in " << STORM_ATTEMPTS
                            << " attempts";
    }

    // Every quick press made while the game was busy elsewhere was lost: the
    // level, help mode, the moves and the selection are as they were.
    void expect_untouched(int level)
    {
        ASSERT_TRUE(wait_until_still());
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
        if (!wait_until_still())
            return ::testing::AssertionFailure() << "the screen never stood still";
        int shown = shown_level(shot());
        while (shown != 8) {
            int to = shown < 8 ? std::min(shown + 4, 8) : shown - 4;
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
        s.save_ppm(::testing::TempDir() + "velkor-robust-no-theme.ppm");
        return false;
    }
    theme_floor floor(theme_path(theme));
    bool have_piece = false, have_gap = false;
    std::vector<cell> bare;
    for (int cy = 0; cy < ROWS; cy++)
        for (int cx = 0; cx < COLS; cx++) {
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
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
    ASSERT_TRUE(wait_until_still());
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
            moved = wait_until(attempt == 3 ? STEP_WAIT_S : 8, [&] { return piece_in(piece, gap); });
            waited = moved && wait_until_still() && game_waits_for_a_release(d());
            key_up(d(), XK_F3);
            if (!moved) {
                // The click went unseen, and the game took F3 alone: help mode
                // goes off again, and the first cell is still selected.
                printf("[ slides ] the second click went unseen; giving it again\n");
                ASSERT_TRUE(wait_until(STEP_WAIT_S, [&] { return outlined_cells(shot()) > 0; }));
                ASSERT_TRUE(
                    give_until_seen([&] { press_key(d(), XK_F3); }, [&] { return outlined_cells(shot()) == 0; }));
            }
        }
        ASSERT_TRUE(moved) << "the piece never reached the gap";
        moves++;
        EXPECT_TRUE(waited) << "the game drew on while F3 was held after the slides";
        helped = wait_until(round == 3 ? STEP_WAIT_S : 8, [&] { return outlined_cells(shot()) > 0; });
        if (!helped) {
            printf("[ slides ] F3's release went unseen; putting the piece back and playing it again\n");
            ASSERT_TRUE(select_cell(gap));
            ASSERT_TRUE(swap_with(piece, ++moves));
            ASSERT_TRUE(wait_until(STEP_WAIT_S, [&] { return piece_in(gap, piece); }));
        }
    }
    ASSERT_TRUE(helped) << "F3 held through the slides acts once";

    ASSERT_TRUE(wait_until_still());
    screen_shot after = shot();
    EXPECT_EQ(shown_moves(after), moves);
    EXPECT_GT(outlined_cells(after), 0) << "F3 held through the slides acts once";
    EXPECT_EQ(selected_cells(after), 0);
    // The piece left its cell for the gap.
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
            bool ended = held_solved && wait_until_still();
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
    EXPECT_EQ(quit(game), 0) << game.error_output();
}

// In help mode a click asks for a check; with R held the game shows the count
// and stands still until R is up, whatever else is pressed.
TEST_F(Storm, RHeldInHelpModeHoldsTheGameUntilReleased)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
    ASSERT_TRUE(wait_until_still());
    ASSERT_TRUE(give_until_seen([&] { press_key(d(), XK_F3); }, [&] { return outlined_cells(shot()) > 0; }));
    ASSERT_TRUE(wait_until_still());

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
    // Whatever the game would draw shows within milliseconds; two seconds of
    // nothing is a game held still.
    pause_ms(2000);
    EXPECT_TRUE(same_board_area(*held, shot())) << "the game moved while R was held";
    key_up(d(), XK_r);

    ASSERT_TRUE(wait_until_still());
    screen_shot after = shot();
    EXPECT_EQ(shown_level(after), 0);
    EXPECT_EQ(shown_moves(after), 0);
    EXPECT_GT(outlined_cells(after), 0) << "help mode is still on";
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
        int level_after;  // from level 8, help mode off
        bool help_after;
    };
    const release_case cases[] = {
        // In the order they are tested: all four act (-4, +4, a new map, help on).
        {"F1 F2 SPACE F3", {XK_F1, XK_F2, XK_space, XK_F3}, 8, true},
        // F2 goes while F1 is awaited, F3 while SPACE is: only F1 and SPACE act.
        {"F2 F1 F3 SPACE", {XK_F2, XK_F1, XK_F3, XK_space}, 4, false},
    };
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame()) << game.error_output();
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
            pause_ms(500);
            EXPECT_TRUE(same_screen(held, shot())) << "the game drew while a key was held";
            for (KeySym key : c.order) {
                key_up(d(), key);
                pause_ms(250);
            }
            ASSERT_TRUE(wait_until_still());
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
    EXPECT_TRUE(presents_frames(STEP_WAIT_S));
    EXPECT_EQ(quit(game), 0) << game.error_output();
}

}  // namespace
