// The connectivity check: tables of small boards, then its two sights on the
// screen, the help-mode discs and the R overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board/board.h"
#include "headless/headless.h"
#include "in_process.h"
#include "power/power.h"

using cell = std::pair<int, int>;

// The powered grid as rows of '*' (powered) and '.', as wide as the board.
static std::vector<std::string> powered_text(size_t rows)
{
    std::vector<std::string> text(rows, std::string(BOARD_COLS, '.'));
    for (size_t y = 0; y < rows; y++)
        for (int x = 0; x < BOARD_COLS; x++)
            text[y][x] = powered[x][y] ? '*' : '.';
    return text;
}

static int powered_cells()
{
    int count = 0;
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            count += powered[x][y];
    return count;
}

struct power_case {
    const char *name;
    std::vector<std::string> board, powered;
    int nodes, solved;
};

static const power_case POWER_CASES[] = {
    {"a node beside the generator",
     {".Go"},
     {".**............."}, 1, 0},
    {"a node beside a powered node, no piece between",
     {"Goo.o"},
     {"***............."}, 2, 0},
    {"a powered piece opens toward one that does not open back",
     {"G─│o"},
     {"**.............."}, 0, 0},
    {"a piece opens toward a powered piece that does not open toward it",
     {"G─o", ".│.", ".o."},
     {"***.............", "................", "................"}, 1, 0},
    {"an empty cell between two openings stops the power",
     {"G─.─o"},
     {"**.............."}, 0, 0},
    {"corners and a three-way lead round",
     {"G┐..", "o├─o", ".└─┘"},
     {"**..............", "****............", ".***............"}, 2, 0},
    {"power passes through a node to what lies beyond",
     {"Go─o"},
     {"****............"}, 2, 0},
    {"nine nodes reached is not solved",
     {"Go─o─o─o─o─o─o─o", "...............o", "................", "...............o"},
     {"****************", "...............*", "................", "................"}, 9, 0},
    {"ten nodes reached is solved; pieces do not count as nodes",
     {"Go─o─o─o─o─o─o─o", "...............o", "...............│", "..............o┘"},
     {"****************", "...............*", "...............*", "..............**"}, 10, 1},
    {"ten reached solve the board though an eleventh is cut off",
     {"Goooooooooo..o"},
     {"***********....."}, 10, 1},
    {"only exactly ten reached is solved: eleven is not",
     {"Gooooooooooo"},
     {"************...."}, 11, 0},
    {"the generator's cell is empty: nothing is powered",
     {".o─o"},
     {"................"}, 0, 0},
};

TEST(CheckNetwork, TableOfSmallBoards)
{
    for (const power_case &c : POWER_CASES) {
        SCOPED_TRACE(c.name);
        load_board(c.board);
        // Leftovers of an earlier check must not survive.
        for (int x = 0; x < BOARD_COLS; x++)
            for (int y = 0; y < BOARD_ROWS; y++)
                powered[x][y] = 1;
        powered_nodes = 77;
        EXPECT_EQ(check_network(), c.solved);
        EXPECT_EQ(powered_nodes, c.nodes);
        EXPECT_EQ(powered_text(c.powered.size()), c.powered);
        int expected_cells = 0;
        for (const std::string &row : c.powered)
            for (char mark : row)
                expected_cells += mark == '*';
        EXPECT_EQ(powered_cells(), expected_cells) << "cells powered below the drawn rows";
    }
}

// Openings that point off the board lead nowhere: no wrap-around to the far
// column or row, where nodes wait unpowered.
TEST(CheckNetwork, OpeningsOffTheBoardLeadNowhere)
{
    load_board({
        "o..............│",
        "..............G┘",
        "................",
        "................",
        "................",
        "................",
        "................",
        "................",
        "................",
        "................",
        "┼──────────────o",
    });
    board[0][1] = TILE_STRAIGHT_EW;  // opens west, off the board
    EXPECT_EQ(check_network(), 0);
    EXPECT_EQ(powered_nodes, 0);
    EXPECT_EQ(powered_text(2), (std::vector<std::string>{"...............*", "..............**"}));
    EXPECT_EQ(powered_cells(), 3);
}

// ---- what the check shows on the screen ---------------------------------------

class ScreenSights : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_headless_game();
        clear_to_color(screen, 0);
        record_pauses();
        key[KEY_R] = 0;
    }

    void TearDown() override
    {
        stop_recording_pauses();
        key[KEY_R] = 0;
        reset_headless_game();
    }
};

static bool yellow_at_centre(const cell &c)
{
    return same_colour(screen, c.first * CELL_SIZE + CELL_SIZE / 2, c.second * CELL_SIZE + CELL_SIZE / 2, 255, 255, 0);
}

// Node A is reached first through the piece north of the generator, then E
// beyond it, then B round the loop east of A before the generator's own east
// arm; then D to the south, with H, I and J beyond it east, south and west;
// C to the west comes last. F is cut off.
static const std::vector<std::string> DISC_BOARD = {
    "................",
    ".....o..........",
    ".....│..........",
    ".....o─┐........",
    ".....│.│........",
    "...o─G─o........",
    ".....│..........",
    "...o─o─o..o.....",
    ".....│..........",
    ".....o..........",
};
static const cell NODE_A = {5, 3}, NODE_E = {5, 1}, NODE_B = {7, 5}, NODE_D = {5, 7}, NODE_H = {7, 7},
                  NODE_I = {5, 9}, NODE_J = {3, 7}, NODE_C = {3, 5}, NODE_F = {10, 7};
static const std::vector<cell> DISC_BOARD_NODES = {NODE_A, NODE_E, NODE_B, NODE_D, NODE_H,
                                                   NODE_I, NODE_J, NODE_C, NODE_F};

static std::vector<cell> discs_in_order;

// At every pause, which node has just got its disc.
static void note_new_disc()
{
    for (const cell &node : DISC_BOARD_NODES)
        if (yellow_at_centre(node) && std::find(discs_in_order.begin(), discs_in_order.end(), node) == discs_in_order.end())
            discs_in_order.push_back(node);
}

TEST_F(ScreenSights, HelpModeMarksEachReachedNodeInVisitingOrder)
{
    load_board(DISC_BOARD);
    clear_to_color(screen, 0);
    help_mode = 1;
    discs_in_order.clear();
    record_pauses(note_new_disc);
    EXPECT_EQ(check_network(), 0);
    EXPECT_EQ(powered_nodes, 8);
    EXPECT_EQ(discs_in_order, (std::vector<cell>{NODE_A, NODE_E, NODE_B, NODE_D, NODE_H, NODE_I, NODE_J, NODE_C}));
    EXPECT_EQ(recorded_pauses, (std::vector<unsigned>(8, 20)));
    EXPECT_FALSE(yellow_at_centre(NODE_F));
    EXPECT_FALSE(yellow_at_centre({5, 5})) << "the generator got a disc";
    // A disc of radius 32 fills the cell out to the middle of its edges, not its corners.
    int left = NODE_D.first * CELL_SIZE, top = NODE_D.second * CELL_SIZE;
    EXPECT_TRUE(same_colour(screen, left + 32, top + 1, 255, 255, 0));
    EXPECT_TRUE(same_colour(screen, left + 1, top + 32, 255, 255, 0));
    EXPECT_TRUE(same_colour(screen, left + 2, top + 2, 0, 0, 0));
}

TEST_F(ScreenSights, OutsideHelpModeTheCheckNeitherDrawsNorPauses)
{
    load_board(DISC_BOARD);
    clear_to_color(screen, 0);
    BITMAP *before = create_bitmap(screen->w, screen->h);
    blit(screen, before, 0, 0, 0, 0, screen->w, screen->h);
    EXPECT_EQ(check_network(), 0);
    EXPECT_EQ(powered_nodes, 8);
    EXPECT_TRUE(recorded_pauses.empty());
    EXPECT_TRUE(bitmaps_equal(screen, before));
    destroy_bitmap(before);
}

// What the count's hooks heard: each text told shown, with whether the
// screen showed the count when it was told, and each time it was told gone.
static std::vector<std::string> counts_told;
static std::vector<bool> count_on_screen_when_told;
static int counts_gone;

static bool screen_shows_count(const char *text)
{
    BITMAP *glyphs = create_bitmap(text_length(font, text), text_height(font));
    clear_to_color(glyphs, 0);
    textout_ex(glyphs, font, text, 0, 0, makecol(255, 255, 255), -1);
    bool shown = true;
    for (int y = 0; y < glyphs->h; y++)
        for (int x = 0; x < glyphs->w; x++)
            shown = shown && getpixel(screen, 5 + x, 5 + y) == getpixel(glyphs, x, y);
    destroy_bitmap(glyphs);
    return shown;
}

static void note_count_shown(const char *text)
{
    counts_told.push_back(text);
    count_on_screen_when_told.push_back(screen_shows_count(text));
}

static void note_count_gone()
{
    counts_gone++;
}

// Seven of ten nodes reached: while R is held the check keeps "7 of 10" on the
// screen, pausing 250 ms a time, and returns only after R is released, with the
// result it gives without R. Its hooks hear the count once it is on the screen,
// once, and that it has gone once R is up; a check without R tells them
// nothing.
TEST_F(ScreenSights, HoldingRShowsTheCountUntilReleased)
{
    counts_told.clear();
    count_on_screen_when_told.clear();
    counts_gone = 0;
    load_board({
        "..o.o.o.o..",
        "..│.│.│.│..",
        "Go┼─┴─┴─┴o.",
        "..o........",
        "...........",
        "..o.o.o....",
    });
    // Set once the board is loaded, which starts a game afresh.
    on_count_shown = note_count_shown;
    on_count_gone = note_count_gone;
    int solved_without_r = check_network();
    int nodes_without_r = powered_nodes;
    ASSERT_EQ(nodes_without_r, 7);
    EXPECT_TRUE(counts_told.empty());
    EXPECT_EQ(counts_gone, 0);
    int powered_without_r[BOARD_COLS][BOARD_ROWS];
    memcpy(powered_without_r, powered, sizeof powered);

    clear_to_color(screen, 0);
    key[KEY_R] = 1;
    std::atomic<bool> released{false};
    std::thread releaser([&released] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        released = true;
        key[KEY_R] = 0;
    });
    int solved = check_network();
    bool returned_after_release = released;
    releaser.join();
    EXPECT_EQ(counts_told, std::vector<std::string>{"7 of 10"});
    EXPECT_EQ(count_on_screen_when_told, std::vector<bool>{true}) << "the count was told before it was on the screen";
    EXPECT_EQ(counts_gone, 1);

    EXPECT_TRUE(returned_after_release) << "the check returned while R was still held";
    EXPECT_EQ(solved, solved_without_r);
    EXPECT_EQ(powered_nodes, nodes_without_r);
    EXPECT_EQ(memcmp(powered, powered_without_r, sizeof powered), 0);
    ASSERT_FALSE(recorded_pauses.empty());
    EXPECT_EQ(recorded_pauses, std::vector<unsigned>(recorded_pauses.size(), 250));

    // The screen shows white "7 of 10" at (5, 5) in the built-in font, and nothing else.
    BITMAP *expected = create_bitmap(screen->w, screen->h);
    clear_to_color(expected, 0);
    textprintf_ex(expected, font, 5, 5, makecol(255, 255, 255), -1, "7 of 10");
    EXPECT_TRUE(bitmaps_equal(screen, expected));
    destroy_bitmap(expected);
}
