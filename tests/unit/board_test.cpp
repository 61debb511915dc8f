/*
 * Checks the board's tile codes against a table written out by hand: which sides each code opens
 * on, that no two pieces share the same openings, and which codes are fixed. The table also holds
 * codes out of range, which must open nowhere.
 */
#include <gtest/gtest.h>

#include "board/board.h"

// Openings of every code, as N E S W, from the tile table of the game.
struct openings_case {
    int code;
    bool north, east, south, west;
};

static const openings_case OPENINGS_TABLE[] = {
    {TILE_EMPTY, false, false, false, false},
    {TILE_GENERATOR, true, true, true, true},
    {TILE_NODE, true, true, true, true},
    {TILE_STRAIGHT_EW, false, true, false, true},
    {TILE_STRAIGHT_NS, true, false, true, false},
    {TILE_CORNER_NW, true, false, false, true},
    {TILE_CORNER_SW, false, false, true, true},
    {TILE_CORNER_NE, true, true, false, false},
    {TILE_CORNER_SE, false, true, true, false},
    {TILE_TEE_NEW, true, true, false, true},
    {TILE_TEE_NES, true, true, true, false},
    {TILE_TEE_ESW, false, true, true, true},
    {TILE_TEE_NSW, true, false, true, true},
    {TILE_CROSS, true, true, true, true},
    // Anything outside the codes opens nowhere.
    {14, false, false, false, false},
    {99, false, false, false, false},
    {-1, false, false, false, false},
    {-1000000, false, false, false, false},
};

TEST(TileOpenings, EveryCodeOpensExactlyAsItsPieceShows)
{
    for (const openings_case &c : OPENINGS_TABLE) {
        // Names the code in any failure below, since the four expectations do not print it.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(opens_north(c.code), c.north);
        EXPECT_EQ(opens_east(c.code), c.east);
        EXPECT_EQ(opens_south(c.code), c.south);
        EXPECT_EQ(opens_west(c.code), c.west);
    }
}

TEST(TileOpenings, EveryPieceOpensOnAtLeastTwoSidesAndCodesAreDistinct)
{
    // Shaping relies on one piece per set of two or more openings.
    int seen[16] = {};
    // The generator and the node open on all four sides just as the cross does, so taking them in
    // would make mask 15 count as shared.
    for (int code = TILE_STRAIGHT_EW; code <= TILE_CROSS; code++) {
        int sides = opens_north(code) + opens_east(code) + opens_south(code) + opens_west(code);
        EXPECT_GE(sides, 2) << code;
        // One bit a side, north 1, east 2, south 4, west 8: TILE_TEE_NEW gives 1 + 2 + 8 = 11. The
        // slot must still be 0 when a piece reaches it.
        int mask = opens_north(code) | opens_east(code) << 1 | opens_south(code) << 2 | opens_west(code) << 3;
        EXPECT_EQ(seen[mask]++, 0) << "two pieces share the openings of code " << code;
    }
}

TEST(TileOpenings, OnlyGeneratorAndNodesAreFixed)
{
    // Runs one past each end of the codes, so -1 and 14 must come out as not fixed.
    for (int code = -1; code <= 14; code++)
        EXPECT_EQ(is_fixed_tile(code), code == TILE_GENERATOR || code == TILE_NODE) << code;
}
