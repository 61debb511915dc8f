// The map lab, velkor-maps, run as the maintainers run it: its printed map and
// scramble are the ones the game builds from the same seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <allegro.h>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "command.h"
#include "board/mapgen.h"
#include "gfx/present.h"
#include "gfx/render.h"
#include "gfx/tileset.h"
#include "headless/headless.h"
#include "in_process.h"
#include "motion/motion.h"
#include "power/power.h"

// Runs the map lab with these shell-quoted arguments.
static command_output run_map_lab(const std::string &arguments)
{
    return run_command(quoted(VELKOR_MAPS_BINARY) + " " + arguments);
}

static std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(MapLab, PrintsTheMapTheGameBuildsFromTheSeed)
{
    for (unsigned seed : {0u, 1u, 1700000000u, 4294967295u}) {
        SCOPED_TRACE(seed);
        command_output run = run_map_lab(std::to_string(seed));
        ASSERT_EQ(run.status, 0) << run.text;
        reset_headless_game();
        srand(seed);
        generate_map();
        std::vector<std::string> lines = lines_of(run.text);
        ASSERT_EQ(lines.size(), 12u) << run.text;
        for (int y = 0; y < BOARD_ROWS; y++) {
            std::string expected;
            for (int x = 0; x < BOARD_COLS; x++)
                expected += std::to_string(board[x][y]) + (x < BOARD_COLS - 1 ? " " : "");
            EXPECT_EQ(lines[y], expected) << "row " << y;
        }
        EXPECT_EQ(lines[11], "generator " + std::to_string(generator_x) + " " + std::to_string(generator_y));
    }
}

TEST(MapLab, PrettyDrawsTheSameMap)
{
    command_output run = run_map_lab("--pretty 42");
    ASSERT_EQ(run.status, 0) << run.text;
    reset_headless_game();
    srand(42);
    generate_map();
    std::vector<std::string> lines = lines_of(run.text);
    ASSERT_EQ(lines.size(), 12u) << run.text;
    EXPECT_EQ(lines[11], "generator " + std::to_string(generator_x) + " " + std::to_string(generator_y));
    // The generator and the nodes are drawn as letters where the board holds them.
    for (int y = 0; y < BOARD_ROWS; y++) {
        std::string fixed_cells, expected;
        for (char c : lines[y])
            if (c == 'G' || c == 'o')
                fixed_cells += c;
        for (int x = 0; x < BOARD_COLS; x++)
            if (is_fixed_tile(board[x][y]))
                expected += board[x][y] == TILE_GENERATOR ? 'G' : 'o';
        EXPECT_EQ(fixed_cells, expected) << "row " << y << ": " << lines[y];
    }
}

TEST(MapLab, StatsReportEveryMapPassing)
{
    command_output run = run_map_lab("--stats 300");
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_NE(run.text.find("invariants: all 300 maps passed"), std::string::npos) << run.text;
    for (const char *topic : {"time per map", "path cells", "straight pieces", "corners", "three-way pieces",
                              "four-way pieces", "closed loops", "shaping repetitions"})
        EXPECT_NE(run.text.find(topic), std::string::npos) << topic;
}

// ---- the scramble -----------------------------------------------------------

typedef std::vector<std::vector<int>> cells;  // [x][y], as the board

struct swap_made {
    int sx, sy, tx, ty;
    bool operator==(const swap_made &o) const { return sx == o.sx && sy == o.sy && tx == o.tx && ty == o.ty; }
};

static cells board_now()
{
    cells now(BOARD_COLS, std::vector<int>(BOARD_ROWS));
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            now[x][y] = board[x][y];
    return now;
}

// The 11 rows of codes that start at `first`, or an empty grid when they are not there.
static cells read_board(const std::vector<std::string> &lines, size_t first)
{
    cells read(BOARD_COLS, std::vector<int>(BOARD_ROWS, -1));
    for (int y = 0; y < BOARD_ROWS && first + y < lines.size(); y++) {
        std::istringstream row(lines[first + y]);
        for (int x = 0; x < BOARD_COLS; x++)
            if (!(row >> read[x][y]))
                return {};
        std::string rest;
        if (row >> rest)
            return {};
    }
    return read;
}

static std::string generator_line()
{
    return "generator " + std::to_string(generator_x) + " " + std::to_string(generator_y);
}

// The map lab's listing of a scramble, taken apart.
struct scramble_listing {
    cells solved, scrambled;
    std::string solved_generator, scrambled_generator;
    std::vector<swap_made> swaps;
    std::string next_theme;
};

static bool parse_listing(const std::vector<std::string> &lines, scramble_listing &listing)
{
    if (lines.size() < 12 + 1 + 1 + 12 + 1 || lines[12] != "")
        return false;
    listing.solved = read_board(lines, 0);
    listing.solved_generator = lines[11];
    size_t at = 13;
    for (; at < lines.size() && lines[at] != ""; at++) {
        swap_made swap;
        char tail;
        if (sscanf(lines[at].c_str(), "swap %d %d %d %d%c", &swap.sx, &swap.sy, &swap.tx, &swap.ty, &tail) != 4)
            return false;
        listing.swaps.push_back(swap);
    }
    if (lines.size() != at + 1 + 12 + 1)
        return false;
    listing.scrambled = read_board(lines, at + 1);
    listing.scrambled_generator = lines[at + 12];
    listing.next_theme = lines[at + 13];
    return !listing.solved.empty() && !listing.scrambled.empty();
}

static void lay_board(const cells &codes)
{
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            board[x][y] = codes[x][y];
}

static std::vector<swap_made> swaps_seen;
static void note_swap(int sx, int sy, int tx, int ty) { swaps_seen.push_back({sx, sy, tx, ty}); }

// The game's lasting bitmaps around an in-process scramble, as at start-up.
class MapLabScramble : public HeadlessGame {
protected:
    void SetUp() override
    {
        HeadlessGame::SetUp();
        swaps_seen.clear();
    }
};

TEST_F(MapLabScramble, ListsTheSwapsAndTheBoardOfTheGamesOwnScramble)
{
    struct { unsigned seed; int level; } cases[] = {{0, 0}, {42, 3}, {1767225600, 10}, {4294967295u, 50}};
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed << " level " << c.level);
        command_output run = run_map_lab(std::to_string(c.seed) + " --level " + std::to_string(c.level));
        ASSERT_EQ(run.status, 0) << run.text;
        scramble_listing listing;
        ASSERT_TRUE(parse_listing(lines_of(run.text), listing)) << run.text;

        // The same draws in-process: seed, map, scramble, then the next theme.
        swaps_seen.clear();
        srand(c.seed);
        generate_map();
        cells solved = board_now();
        std::string generator = generator_line();
        on_scramble_swap = note_swap;
        scramble_for_level(c.level);
        on_scramble_swap = nullptr;
        int next_theme = draw_next_theme();

        EXPECT_EQ(listing.solved, solved);
        EXPECT_EQ(listing.solved_generator, generator);
        EXPECT_EQ(listing.swaps, swaps_seen);
        EXPECT_EQ(listing.scrambled, board_now());
        EXPECT_EQ(listing.scrambled_generator, generator);
        EXPECT_EQ(listing.next_theme, "next-theme " + std::to_string(next_theme));
        // With no key held the scramble makes at least its level's count
        // of swaps, none reaching farther than its level allows.
        EXPECT_GE(listing.swaps.size(), (size_t)(c.level + SCRAMBLE_EXTRA_SWAPS));
        for (const swap_made &s : listing.swaps) {
            EXPECT_LE(abs(s.tx - s.sx), c.level + SCRAMBLE_EXTRA_REACH - 1);
            EXPECT_LE(abs(s.ty - s.sy), c.level + SCRAMBLE_EXTRA_REACH - 1);
        }
    }
}

TEST_F(MapLabScramble, ReplayingTheListedSwapsTurnsTheSolvedMapIntoTheUnsolvedScrambledOne)
{
    for (int level : {0, 1, 7, 25, 50}) {
        unsigned seed = 1767225600u + level;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " level " << level);
        command_output run = run_map_lab(std::to_string(seed) + " --level " + std::to_string(level));
        ASSERT_EQ(run.status, 0) << run.text;
        scramble_listing listing;
        ASSERT_TRUE(parse_listing(lines_of(run.text), listing)) << run.text;

        cells replayed = listing.solved;
        for (const swap_made &s : listing.swaps) {
            ASSERT_TRUE(s.sx >= 0 && s.sx < BOARD_COLS && s.sy >= 0 && s.sy < BOARD_ROWS);
            ASSERT_TRUE(s.tx >= 0 && s.tx < BOARD_COLS && s.ty >= 0 && s.ty < BOARD_ROWS);
            // A swap starts from a piece and never moves the generator or a node.
            EXPECT_NE(replayed[s.sx][s.sy], TILE_EMPTY);
            EXPECT_FALSE(is_fixed_tile(replayed[s.sx][s.sy]));
            EXPECT_FALSE(is_fixed_tile(replayed[s.tx][s.ty]));
            std::swap(replayed[s.sx][s.sy], replayed[s.tx][s.ty]);
        }
        EXPECT_EQ(replayed, listing.scrambled);
        EXPECT_NE(listing.scrambled, listing.solved);

        // The connectivity check traces from the generator the listing names.
        ASSERT_EQ(sscanf(listing.solved_generator.c_str(), "generator %d %d", &generator_x, &generator_y), 2);
        ASSERT_EQ(listing.solved[generator_x][generator_y], TILE_GENERATOR);
        lay_board(listing.solved);
        EXPECT_EQ(check_network(), 1);
        lay_board(listing.scrambled);
        EXPECT_EQ(check_network(), 0);
    }
}

// ---- the seed table ---------------------------------------------------------

// tests/unit/data/maps.txt holds what the map lab printed, once, for a table of
// seeds and levels (tests/unit/data/make_maps.sh made it and makes it again
// after a deliberate change of the rules). The game's own generation and
// scramble, run here in process, must build the same: a change in the order
// of the draws, the generator's or a node's cell, the walkers, the thinning,
// the shaping or the scramble's attempts shows as a differing cell or swap.
// The draws are glibc's rand(), so the table holds on Linux only.
struct table_entry {
    unsigned seed;
    int level;
    scramble_listing listing;
};

// The entries of the table; a line it cannot read fails the test that reads
// it, and an entry it cannot read is left out.
static std::vector<table_entry> read_seed_table(const std::string &file)
{
    std::ifstream in(file);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::vector<table_entry> table;
    std::vector<std::string> lines;
    // Each entry starts with the command line that printed it and runs to the next.
    auto close_entry = [&]() {
        if (table.empty())
            return;
        bool read = parse_listing(lines, table.back().listing);
        EXPECT_TRUE(read) << "entry " << table.size() << " (seed " << table.back().seed << ") of " << file;
        if (!read)
            table.pop_back();
        lines.clear();
    };
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) == 0)
            continue;
        unsigned seed;
        int level;
        char tail;
        if (sscanf(line.c_str(), "velkor-maps %u --level %d%c", &seed, &level, &tail) == 2) {
            close_entry();
            table.push_back({seed, level, {}});
        } else {
            EXPECT_FALSE(table.empty()) << "a line before the first entry: " << line;
            lines.push_back(line);
        }
    }
    close_entry();
    return table;
}

// The cells where two boards differ, "(x, y) listed L, built B", one a line.
static std::string differing_cells(const cells &listed, const cells &built)
{
    std::string differences;
    for (int y = 0; y < BOARD_ROWS; y++)
        for (int x = 0; x < BOARD_COLS; x++)
            if (listed[x][y] != built[x][y])
                differences += "(" + std::to_string(x) + ", " + std::to_string(y) + ") listed " +
                               std::to_string(listed[x][y]) + ", built " + std::to_string(built[x][y]) + "\n";
    return differences;
}

static std::string swap_text(const swap_made &s)
{
    return "swap " + std::to_string(s.sx) + " " + std::to_string(s.sy) + " " + std::to_string(s.tx) + " " +
           std::to_string(s.ty);
}

class SeedTable : public MapLabScramble {};

TEST_F(SeedTable, TheGameBuildsAndScramblesEachSeedAsListed)
{
    std::vector<table_entry> table = read_seed_table(std::string(VELKOR_SOURCE_DIR) + "/tests/unit/data/maps.txt");
    // The table keeps its range: the lowest and highest levels and others between.
    std::set<int> levels;
    for (const table_entry &e : table)
        levels.insert(e.level);
    ASSERT_GE(table.size(), 12u);
    ASSERT_TRUE(levels.count(0) && levels.count(MAX_LEVEL) && levels.size() >= 5);

    for (const table_entry &e : table) {
        SCOPED_TRACE(::testing::Message() << "seed " << e.seed << " level " << e.level);
        swaps_seen.clear();
        srand(e.seed);
        generate_map();
        EXPECT_EQ(differing_cells(e.listing.solved, board_now()), "") << "the solved map";
        EXPECT_EQ(e.listing.solved_generator, generator_line());

        on_scramble_swap = note_swap;
        scramble_for_level(e.level);
        on_scramble_swap = nullptr;
        // The first swap that differs is told; the ones after it follow from it.
        for (size_t i = 0; i < e.listing.swaps.size() || i < swaps_seen.size(); i++) {
            std::string listed = i < e.listing.swaps.size() ? swap_text(e.listing.swaps[i]) : "none";
            std::string made = i < swaps_seen.size() ? swap_text(swaps_seen[i]) : "none";
            EXPECT_EQ(made, listed) << "swap " << i + 1 << " of the " << e.listing.swaps.size() << " listed";
            if (made != listed)
                break;
        }
        EXPECT_EQ(differing_cells(e.listing.scrambled, board_now()), "") << "the scrambled map";
        EXPECT_EQ(e.listing.scrambled_generator, generator_line());
        // The next theme is the draw after the scramble's last: a scramble that
        // draws more or fewer times after its last swap than when the table
        // was made shows here two times in three.
        EXPECT_EQ(e.listing.next_theme, "next-theme " + std::to_string(draw_next_theme()));
    }
}

TEST(MapLab, MalformedArgumentsGetTheUsageLineAndStatusTwo)
{
    const char *const malformed[] = {
        // seeds and modes
        "", "abc", "-1", "+3", "12x", "' 12'", "4294967296", "--pretty", "--pretty x",
        "--stats", "--stats 0", "--stats -4", "--bogus 3", "1 2", "--pretty 1 2",
        // levels
        "7 --level", "7 --level 51", "7 --level -1", "7 --level x", "7 --level 3x",
        "7 --level +3", "7 --level ' 3'", "7 --level ''", "7 --level 99999999999999999999",
        "7 --level 3 4", "7 --levels 3", "--level 3", "--level 3 7", "x --level 3",
        "7 3 --level", "--pretty 7 --level 3",
        // drawing
        "--draw", "--draw cpu", "--draw moon f.bmp", "--draw 0 f.bmp", "--draw cpu f.bmp --help",
        "--draw cpu f.bmp --help-mode x", "--draw f.bmp cpu",
    };
    for (const char *arguments : malformed) {
        SCOPED_TRACE(arguments);
        command_output run = run_map_lab(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.text.rfind("usage: velkor-maps", 0), 0u) << run.text;
        EXPECT_EQ(lines_of(run.text).size(), 1u) << run.text;
    }
}

// The frame the lab draws for a board it printed is the one the game's own
// code draws in process for that board: same pixels, cursor included.
TEST(MapLab, DrawsTheFrameTheGameShowsForAPrintedBoard)
{
    std::string frame_file = testing::TempDir() + "velkor-maps-frame.bmp";
    struct draw_case {
        const char *theme;
        bool help;
    } cases[] = {{THEME_FOLDERS[0], false}, {THEME_FOLDERS[1], true}, {THEME_FOLDERS[2], false}};
    for (const draw_case &c : cases) {
        SCOPED_TRACE(c.theme);
        command_output run = run_map_lab("77 | " + quoted(VELKOR_MAPS_BINARY) + " --draw " + c.theme + " " +
                                         ::quoted(frame_file) + (c.help ? " --help-mode" : ""));
        ASSERT_EQ(run.status, 0) << run.text;
        BITMAP *drawn = load_bitmap(frame_file.c_str(), nullptr);
        ASSERT_NE(drawn, nullptr);
        ASSERT_EQ(drawn->w, SCREEN_W);
        ASSERT_EQ(drawn->h, SCREEN_H);

        reset_headless_game();
        ASSERT_EQ(create_memory_game_bitmaps(), 1);
        srand(77);
        generate_map();
        for (int t = 0; t < THEME_COUNT; t++)
            if (std::string(THEME_FOLDERS[t]) == c.theme)
                theme = t;
        ASSERT_EQ(read_tile_set(), nullptr);
        help_mode = c.help;
        check_network();
        draw_board();
        mouse_x = mouse_y = 3 * CELL_SIZE + CELL_SIZE / 2;
        present_frame();
        int differing = 0;
        for (int y = 0; y < SCREEN_H; y++)
            for (int x = 0; x < SCREEN_W; x++)
                differing += getpixel(drawn, x, y) != getpixel(screen, x, y);
        EXPECT_EQ(differing, 0);
        destroy_bitmap(drawn);
        mouse_x = mouse_y = 0;
        destroy_memory_game_bitmaps();
        reset_headless_game();
    }
    remove(frame_file.c_str());
}

TEST(MapLab, DrawingRefusesABoardItCannotRead)
{
    for (const char *board : {"", "1 2 3", "99 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}) {
        SCOPED_TRACE(board);
        command_output run = run_command("printf '%s' " + ::quoted(board) + " | " + quoted(VELKOR_MAPS_BINARY) +
                                         " --draw cpu /dev/null");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.text.find("the board must be 11 lines of 16 tile codes"), std::string::npos) << run.text;
    }
}
