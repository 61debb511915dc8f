// Shaping of generated networks: small boards before and after, drawn as text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/shape.h"
#include "headless/headless.h"
#include "in_process.h"

struct shape_case {
    const char *name;
    std::vector<std::string> before, after;
    int repetitions;
};

static const shape_case SHAPE_CASES[] = {
    {"fixed cells alone stay as they are, after one repetition",
     {".....", ".G.o.", ".....", "..o..", "....."},
     {".....", ".G.o.", ".....", "..o..", "....."}, 1},
    {"a lone path cell is cleared",
     {"...", ".#.", "..."},
     {"...", "...", "..."}, 2},
    {"a path cell whose only neighbour is a node is cleared, the node stays",
     {"....", ".o#.", "...."},
     {"....", ".o..", "...."}, 2},
    {"path cells between the generator and a node keep both links",
     {"......", ".G##o.", "......"},
     {"......", ".G──o.", "......"}, 1},
    {"raw marks with neighbours north and south become upright straights",
     {"...", ".G.", ".#.", ".#.", ".o.", "..."},
     {"...", ".G.", ".│.", ".│.", ".o.", "..."}, 1},
    {"a bend gets corners",
     {".....", ".G#..", "..#..", "..#o.", "....."},
     {".....", ".G┐..", "..│..", "..└o.", "....."}, 1},
    // Visited before the cells below it, the lowest cell is cleared in the
    // first pass while the cells above still count two neighbours.
    {"a dead end hanging down is cleared one cell per repetition",
     {".......", ".G###o.", "...#...", "...#...", "...#...", "......."},
     {".......", ".G───o.", ".......", ".......", ".......", "......."}, 4},
    // Hanging up, each clear lowers the count of the next cell visited: one pass.
    {"a dead end hanging up is cleared in one pass",
     {".......", "...#...", "...#...", "...#...", ".G###o.", "......."},
     {".......", ".......", ".......", ".......", ".G───o.", "......."}, 2},
    {"a dead end off a junction turns the junction into a corner",
     {"......", ".G#...", "..##..", "..o...", "......"},
     {"......", ".G┐...", "..│...", "..o...", "......"}, 2},
    {"a solid 2x2 block becomes a ring of four corners",
     {"....", ".##.", ".##.", "...."},
     {"....", ".┌┐.", ".└┘.", "...."}, 1},
    {"three-way and four-way pieces",
     {".......", "..o.o..", ".o#G#o.", "..#....", "..o....", "......."},
     {".......", "..o.o..", ".o┼G┴o.", "..│....", "..o....", "......."}, 1},
    {"pieces already chosen are reshaped to their neighbours",
     {"......", ".G┼┼o.", "......"},
     {"......", ".G──o.", "......"}, 1},
    {"a closed loop with nothing attached survives",
     {".....", ".###.", ".#.#.", ".###.", "....."},
     {".....", ".┌─┐.", ".│.│.", ".└─┘.", "....."}, 1},
};

TEST(ShapeNetwork, TableOfSmallBoards)
{
    for (const shape_case &c : SHAPE_CASES) {
        SCOPED_TRACE(c.name);
        load_board(c.after);
        int expected[BOARD_COLS][BOARD_ROWS];
        memcpy(expected, board, sizeof board);
        load_board(c.before);
        EXPECT_EQ(shape_network_counted(), c.repetitions);
        EXPECT_EQ(top_left_rows(c.before), c.after);
        EXPECT_EQ(memcmp(expected, board, sizeof board), 0) << "a cell outside the drawn corner changed";
    }
}

// Every set of non-empty neighbours around one path cell, made of nodes: with
// two or more the cell opens toward exactly them, with fewer it is cleared.
TEST(ShapeNetwork, EachNeighbourSetGetsThePieceOpeningTowardIt)
{
    const int cx = 7, cy = 5;
    for (int set = 0; set < 16; set++) {
        int n = set & 1, e = (set >> 1) & 1, s = (set >> 2) & 1, w = (set >> 3) & 1;
        SCOPED_TRACE(testing::Message() << "neighbours N" << n << " E" << e << " S" << s << " W" << w);
        reset_headless_game();
        board[cx][cy] = TILE_STRAIGHT_EW;
        board[cx][cy - 1] = n ? TILE_NODE : TILE_EMPTY;
        board[cx + 1][cy] = e ? TILE_NODE : TILE_EMPTY;
        board[cx][cy + 1] = s ? TILE_NODE : TILE_EMPTY;
        board[cx - 1][cy] = w ? TILE_NODE : TILE_EMPTY;
        shape_network();
        int code = board[cx][cy];
        if (n + e + s + w < 2) {
            EXPECT_EQ(code, TILE_EMPTY);
            continue;
        }
        ASSERT_GE(code, TILE_STRAIGHT_EW);
        ASSERT_LE(code, TILE_CROSS);
        EXPECT_EQ(opens_north(code), n == 1);
        EXPECT_EQ(opens_east(code), e == 1);
        EXPECT_EQ(opens_south(code), s == 1);
        EXPECT_EQ(opens_west(code), w == 1);
    }
}

// Path cells on the four edges of the board: a neighbour off the board is empty,
// so the 2x2 blocks in the four corners become closed rings, not crosses or tees.
TEST(ShapeNetwork, EdgeCellsNeverOpenOffTheBoard)
{
    reset_headless_game();
    const int corners[4][2] = {{0, 0}, {BOARD_COLS - 2, 0}, {0, BOARD_ROWS - 2}, {BOARD_COLS - 2, BOARD_ROWS - 2}};
    for (const auto &corner : corners)
        for (int dx = 0; dx < 2; dx++)
            for (int dy = 0; dy < 2; dy++)
                board[corner[0] + dx][corner[1] + dy] = TILE_CROSS;
    // And a straight run along the top row, between a node and the generator.
    board[5][0] = TILE_NODE;
    board[6][0] = board[7][0] = TILE_STRAIGHT_EW;
    board[8][0] = TILE_GENERATOR;
    shape_network();
    for (const auto &corner : corners) {
        int x = corner[0], y = corner[1];
        SCOPED_TRACE(testing::Message() << "ring at " << x << "," << y);
        EXPECT_EQ(board[x][y], TILE_CORNER_SE);
        EXPECT_EQ(board[x + 1][y], TILE_CORNER_SW);
        EXPECT_EQ(board[x][y + 1], TILE_CORNER_NE);
        EXPECT_EQ(board[x + 1][y + 1], TILE_CORNER_NW);
    }
    EXPECT_EQ(board[6][0], TILE_STRAIGHT_EW);
    EXPECT_EQ(board[7][0], TILE_STRAIGHT_EW);
}

TEST(ShapeNetwork, ShapingItsOwnResultChangesNothing)
{
    load_board({
        "............",
        ".o##...#o...",
        "..#.###.#...",
        "..#G#..###..",
        "...##.#..o..",
        "...#.##.....",
        "...o........",
    });
    shape_network();
    int shaped[BOARD_COLS][BOARD_ROWS];
    memcpy(shaped, board, sizeof board);
    EXPECT_EQ(shape_network_counted(), 1);
    EXPECT_EQ(memcmp(shaped, board, sizeof board), 0);
}
