// Map generation. The draw-order rules are checked against the numbers a seed
// yields, read before the generation runs: srand(s), read rand(), srand(s), run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/mapgen.h"
#include "headless/headless.h"
#include "in_process.h"
#include "power/power.h"
#include "scratch_folder.h"
#include "shell/shell.h"

using cell = std::pair<int, int>;

// A seed whose first draws give these coins, 'H' heads (lowest bit 1), 'T' tails.
static unsigned seed_with_coins(const std::string &coins)
{
    for (unsigned seed = 1;; seed++) {
        std::vector<int> draws = draws_of(seed, coins.size());
        bool match = true;
        for (size_t i = 0; i < coins.size() && match; i++)
            match = (draws[i] & 1) == (coins[i] == 'H');
        if (match)
            return seed;
    }
}

// After srand(seed) and a call that should have made `used` draws, the next
// draw must be the seed's draw number `used`.
static void expect_draws_used(unsigned seed, int used)
{
    int next = rand();
    EXPECT_EQ(next, draws_of(seed, used + 1)[used]) << "the call did not make exactly " << used << " draws";
}

static std::set<cell> cells_holding(int code)
{
    std::set<cell> cells;
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            if (board[x][y] == code)
                cells.insert({x, y});
    return cells;
}

// ---- generator and nodes ----------------------------------------------------

TEST(MapGeneration, GeneratorColumnIsDrawnBeforeItsRow)
{
    reset_headless_game();
    for (unsigned seed = 1; seed <= 200; seed++) {
        std::vector<int> draws = draws_of(seed, 2);
        srand(seed);
        generate_map();
        ASSERT_EQ(generator_x, draws[0] % 14 + 1) << "seed " << seed;
        ASSERT_EQ(generator_y, draws[1] % 9 + 1) << "seed " << seed;
        ASSERT_EQ(board[generator_x][generator_y], TILE_GENERATOR);
    }
}

// Where the nodes of a seed's map land, and the whole map built from them:
// SeedTable.* (map_lab_test.cpp) compares the game's maps with those the map
// lab printed for a table of seeds (tests/unit/data/maps.txt).

// ---- walkers ----------------------------------------------------------------

// A board with the generator and one node; walkers 1..9 start on the
// generator's cell, where a walker stops before drawing anything.
static void one_walker_board(int gx, int gy, int nx, int ny)
{
    reset_headless_game();
    generator_x = gx;
    generator_y = gy;
    board[gx][gy] = TILE_GENERATOR;
    board[nx][ny] = TILE_NODE;
    node_x[0] = nx;
    node_y[0] = ny;
    for (int i = 1; i < NODE_COUNT; i++) {
        node_x[i] = gx;
        node_y[i] = gy;
    }
}

struct walker_case {
    const char *name;
    int gx, gy, nx, ny;
    const char *coins;  // the coins the walk takes, in order
    std::set<cell> marks;
};

// Each expected walk is worked out by hand from the moving rules: west, east and
// north each take a coin and pass on tails; south takes none; nothing moved, it stays.
static const walker_case WALKER_CASES[] = {
    {"in the generator's row, west: tails stays, heads steps; a stay does not stop on its own mark",
     2, 2, 6, 2, "HTHHH", {{5, 2}, {4, 2}, {3, 2}}},
    {"in the generator's row, east",
     7, 3, 4, 3, "THHTH", {{5, 3}, {6, 3}}},
    {"in the generator's column, below it: north on heads only",
     3, 2, 3, 5, "THHH", {{3, 4}, {3, 3}}},
    {"in the generator's column, above it: south every step, no coin",
     3, 8, 3, 5, "", {{3, 6}, {3, 7}}},
    {"west and north: the west coin comes first, two coins at most a step",
     2, 2, 4, 4, "TTHTHHTH", {{3, 4}, {3, 3}, {2, 3}}},
    {"east and south: tails on the east coin goes south without a coin",
     8, 6, 6, 4, "THTH", {{6, 5}, {7, 5}, {7, 6}}},
};

TEST(CarvePaths, OneWalkerFollowsItsCoins)
{
    for (const walker_case &c : WALKER_CASES) {
        SCOPED_TRACE(c.name);
        unsigned seed = seed_with_coins(c.coins);
        one_walker_board(c.gx, c.gy, c.nx, c.ny);
        srand(seed);
        carve_paths();
        expect_draws_used(seed, strlen(c.coins));
        EXPECT_EQ(cells_holding(TILE_STRAIGHT_EW), c.marks);
        EXPECT_EQ(board[c.nx][c.ny], TILE_NODE);
        EXPECT_EQ(board[c.gx][c.gy], TILE_GENERATOR);
        EXPECT_EQ(node_x[0], c.gx);
        EXPECT_EQ(node_y[0], c.gy);
    }
}

// Walker 0 runs straight down its column to the generator. Walker 1, higher in
// the same column, passes through node 0's cell and stops on walker 0's first mark.
TEST(CarvePaths, LaterWalkerPassesThroughANodeAndStopsOnAnEarlierMark)
{
    one_walker_board(5, 9, 5, 5);
    board[5][1] = TILE_NODE;
    node_x[1] = 5;
    node_y[1] = 1;
    srand(7);
    carve_paths();
    expect_draws_used(7, 0);
    EXPECT_EQ(board[5][5], TILE_NODE);
    EXPECT_EQ((cell{node_x[0], node_y[0]}), (cell{5, 9}));
    EXPECT_EQ((cell{node_x[1], node_y[1]}), (cell{5, 6}));
    std::set<cell> marks = {{5, 2}, {5, 3}, {5, 4}, {5, 6}, {5, 7}, {5, 8}};
    EXPECT_EQ(cells_holding(TILE_STRAIGHT_EW), marks);
}

// ---- thinning ---------------------------------------------------------------

// The raw board as text: "#" for a path mark, as load_board reads it.
static std::vector<std::string> raw_board_text(size_t rows, size_t columns)
{
    std::vector<std::string> text(rows, std::string(columns, '.'));
    for (size_t y = 0; y < rows; y++)
        for (size_t x = 0; x < columns; x++)
            text[y][x] = ".Go#"[board[x][y] < 3 ? board[x][y] : 3];
    return text;
}

struct thinning_case {
    const char *name;
    const char *coins;
    std::vector<std::string> before, after;
};

static const thinning_case THINNING_CASES[] = {
    {"wide block, heads: the upper middle cell goes", "H",
     {".....", ".....", ".###.", ".###.", "....."},
     {".....", ".....", ".#.#.", ".###.", "....."}},
    {"wide block, tails: the lower middle cell goes", "T",
     {".....", ".....", ".###.", ".###.", "....."},
     {".....", ".....", ".###.", ".#.#.", "....."}},
    {"wide block, heads, but the cell above is taken: the coin is spent and the lower cell goes", "H",
     {".....", "..#..", ".###.", ".###.", "....."},
     {".....", "..#..", ".###.", ".#.#.", "....."}},
    {"wide block in the top row, heads: no cell above, the lower cell goes", "H",
     {".###.", ".###.", "....."},
     {".###.", ".#.#.", "....."}},
    {"wide block whose upper middle is a node: no coin, the lower cell goes", "",
     {".....", ".#o#.", ".###.", "....."},
     {".....", ".#o#.", ".#.#.", "....."}},
    {"wide block with both outside cells taken: a coin, no clear", "T",
     {".....", "..#..", ".###.", ".###.", "..#..", "....."},
     {".....", "..#..", ".###.", ".###.", "..#..", "....."}},
    {"tall block, heads: the left middle cell goes", "H",
     {"....", ".##.", ".##.", ".##.", "...."},
     {"....", ".##.", "..#.", ".##.", "...."}},
    {"tall block, tails: the right middle cell goes", "T",
     {"....", ".##.", ".##.", ".##.", "...."},
     {"....", ".##.", ".#..", ".##.", "...."}},
    {"tall block whose left middle is the generator: no coin, the right cell goes", "",
     {"....", ".##.", ".G#.", ".##.", "...."},
     {"....", ".##.", ".G..", ".##.", "...."}},
};

TEST(ThinThickBlocks, ClearsOneMiddleCellOfASolidBlock)
{
    for (const thinning_case &c : THINNING_CASES) {
        SCOPED_TRACE(c.name);
        unsigned seed = seed_with_coins(c.coins);
        load_board(c.before);
        srand(seed);
        thin_thick_blocks();
        expect_draws_used(seed, strlen(c.coins));
        EXPECT_EQ(raw_board_text(c.before.size(), c.before[0].size()), c.after);
    }
}

// ---- whole maps -------------------------------------------------------------

TEST(MapGeneration, TenThousandSeedsGiveProperSolvedMaps)
{
    reset_headless_game();
    // The first map starts from a board full of pieces; each later one from the map before it.
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            board[x][y] = TILE_CROSS;
    static int built[BOARD_COLS][BOARD_ROWS];
    for (unsigned seed = 0; seed < 10000; seed++) {
        srand(seed);
        generate_map();
        // The rules of a finished map, shaping it again included.
        const char *flaw = map_flaw();
        ASSERT_EQ(flaw, nullptr) << "seed " << seed << ": " << flaw;
        memcpy(built, board, sizeof board);
        for (int x = 0; x < BOARD_COLS; x++)
            for (int y = 0; y < BOARD_ROWS; y++)
                board[x][y] = TILE_NODE;
        srand(seed);
        generate_map();
        ASSERT_EQ(memcmp(built, board, sizeof board), 0) << "seed " << seed << " gave two maps";
    }
}

// The top-left cell of an n x n square of empty cells inside the outer ring,
// with an empty cell all round it, or false when the board has none.
static bool find_empty_square(int n, int &left, int &top)
{
    for (left = 1; left + n + 1 < BOARD_COLS; left++)
        for (top = 1; top + n + 1 < BOARD_ROWS; top++) {
            bool empty = true;
            for (int x = left - 1; x <= left + n && empty; x++)
                for (int y = top - 1; y <= top + n && empty; y++)
                    empty = board[x][y] == TILE_EMPTY;
            if (empty)
                return true;
        }
    return false;
}

// Each way of breaking a finished map, made on the map of a seed: the checker
// names the rule broken.
struct broken_map_case {
    const char *flaw;
    bool (*damage)();  // false when this map offers no place for the damage
};

// Puts `code` in an empty cell with nothing but empty cells around it.
static bool place_alone(int code)
{
    int x, y;
    if (!find_empty_square(1, x, y))
        return false;
    board[x][y] = code;
    return true;
}

static const broken_map_case BROKEN_MAPS[] = {
    {"a cell holds no tile code", [] { board[5][5] = TILE_CODES; return true; }},
    {"the outer ring is not empty", [] { board[0][0] = TILE_CORNER_SE; return true; }},
    {"two fixed cells touch",
     [] {
         int x = generator_x + 1, y = generator_y + 1;
         bool inside = x < BOARD_COLS - 1 && y < BOARD_ROWS - 1 && board[x][y] != TILE_EMPTY;
         if (inside)
             board[x][y] = TILE_NODE;
         return inside;
     }},
    {"a piece does not open exactly toward its non-empty neighbours", [] { return place_alone(TILE_STRAIGHT_EW); }},
    {"not one generator and ten nodes", [] { return place_alone(TILE_NODE); }},
    {"generator_x, generator_y do not name the generator", [] { generator_x++; return true; }},
    // A closed ring of four corners, joined to nothing.
    {"a non-empty cell is not joined to the generator",
     [] {
         int x, y;
         if (!find_empty_square(2, x, y))
             return false;
         board[x][y] = TILE_CORNER_SE;
         board[x + 1][y] = TILE_CORNER_SW;
         board[x][y + 1] = TILE_CORNER_NE;
         board[x + 1][y + 1] = TILE_CORNER_NW;
         return true;
     }},
};

TEST(MapFlaw, NamesTheRuleABrokenMapBreaks)
{
    for (const broken_map_case &c : BROKEN_MAPS) {
        SCOPED_TRACE(c.flaw);
        bool damaged = false;
        for (unsigned seed = 1; seed < 100 && !damaged; seed++) {
            reset_headless_game();
            srand(seed);
            generate_map();
            ASSERT_EQ(map_flaw(), nullptr) << "seed " << seed;
            damaged = c.damage();
        }
        ASSERT_TRUE(damaged) << "no map of the first hundred seeds had room for the damage";
        const char *flaw = map_flaw();
        ASSERT_NE(flaw, nullptr);
        EXPECT_STREQ(flaw, c.flaw);
    }
}

// A "dino" theme folder of plain 64x64 pictures in `folder`, so that new_map
// can load a tile set whatever the shipped art holds.
static void make_plain_theme(const std::string &folder)
{
    std::string theme_folder = folder + "/dino";
    mkdir(theme_folder.c_str(), 0700);
    BITMAP *picture = create_bitmap(CELL_SIZE, CELL_SIZE);
    clear_to_color(picture, makecol(0, 128, 0));
    for (const char *name : {"grass.bmp", "generator.bmp", "node.bmp", "straight.bmp", "four-way.bmp",
                             "corner.bmp", "three-way.bmp"})
        save_bitmap((theme_folder + "/" + name).c_str(), picture, nullptr);
    destroy_bitmap(picture);
}

// new_map loads the pictures of the theme, seeds from the clock in seconds and
// builds what generate_map builds from that seed; it leaves the play's state alone.
TEST(NewMap, SeedsFromTheClockAndLoadsTheTileSet)
{
    reset_headless_game();
    char previous_directory[4096];
    ASSERT_NE(getcwd(previous_directory, sizeof previous_directory), nullptr);
    scratch_folder directory("velkor-new-map");
    make_plain_theme(directory.path());
    ASSERT_EQ(chdir(directory.path().c_str()), 0);
    bool same_second = false;
    for (int attempt = 0; attempt < 5 && !same_second; attempt++) {
        theme = 1;
        level = 7;
        moves_used = 3;
        help_mode = 1;
        powered_nodes = 4;
        powered[0][0] = 1;
        time_t before = time(nullptr);
        new_map();
        same_second = time(nullptr) == before;
        if (!same_second)
            continue;  // the clock turned a second during the call; try again
        static int built[BOARD_COLS][BOARD_ROWS];
        memcpy(built, board, sizeof board);
        int gx = generator_x, gy = generator_y;
        for (int code = 0; code < TILE_CODES; code++)
            EXPECT_NE(tile_images[code], nullptr) << "code " << code;
        EXPECT_EQ(theme, 1);
        EXPECT_EQ(level, 7);
        EXPECT_EQ(moves_used, 3);
        EXPECT_EQ(help_mode, 1);
        EXPECT_EQ(powered_nodes, 4);
        EXPECT_EQ(powered[0][0], 1);
        srand(before);
        generate_map();
        EXPECT_EQ(memcmp(built, board, sizeof board), 0);
        EXPECT_EQ(generator_x, gx);
        EXPECT_EQ(generator_y, gy);
    }
    reset_headless_game();
    EXPECT_EQ(chdir(previous_directory), 0);
    EXPECT_TRUE(same_second) << "the clock turned a second during every call";
}
