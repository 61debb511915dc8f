// Slides, swaps and the scramble, with the real library drawing into memory
// bitmaps and every pause recorded instead of waited.
#include <allegro.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "board/board.h"
#include "board/mapgen.h"
#include "headless/headless.h"
#include "in_process.h"
#include "motion/motion.h"
#include "power/power.h"

class Motion : public HeadlessGame {};

// ---- the pause rule ----------------------------------------------------------------

static int points_drawn;
static std::vector<int> pause_points;
static void note_pause_point() { pause_points.push_back(points_drawn); }

static void draw_points(int count)
{
    for (int i = 0; i < count; i++) {
        points_drawn++;
        slide_step(nullptr, 100, 100, TILE_CROSS);
    }
}

TEST_F(Motion, SlidesPauseOnceEveryPacePlusTwoPoints)
{
    struct { int pace, counter, points; std::vector<int> pauses_after; } cases[] = {
        {3, 0, 16, {5, 10, 15}},
        {1, 0, 10, {3, 6, 9}},
        {20, 0, 50, {22, 44}},
        {1, 15, 4, {1, 4}},  // a count carried over above the pace pauses at once
        {13, 14, 16, {1, 16}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << "pace " << c.pace << " counter " << c.counter);
        anim_pace = c.pace;
        anim_step_count = c.counter;
        points_drawn = 0;
        pause_points.clear();
        record_pauses(note_pause_point);
        draw_points(c.points);
        EXPECT_EQ(pause_points, c.pauses_after);
        EXPECT_EQ(recorded_pauses, std::vector<unsigned>(c.pauses_after.size(), 1));
    }
}

TEST_F(Motion, TheCountRunsOnFromOneSlideToTheNext)
{
    anim_pace = 1;
    draw_points(65);  // pauses after 3, 6, ..., 63; two points left over
    EXPECT_EQ(recorded_pauses.size(), 21u);
    EXPECT_EQ(anim_step_count, 2);
    points_drawn = 0;
    pause_points.clear();
    record_pauses(note_pause_point);
    draw_points(4);
    EXPECT_EQ(pause_points, (std::vector<int>{1, 4}));
}

TEST_F(Motion, SlideStepRepaintsAroundThePieceAndDrawsItAtThePoint)
{
    clear_to_color(back_buffer, makecol(0, 0, 200));
    clear_to_color(screen, makecol(200, 0, 0));
    slide_step(nullptr, 300, 200, TILE_CROSS);
    int piece = getpixel(tile_images[TILE_CROSS], 0, 0);
    EXPECT_EQ(getpixel(screen, 300, 200), piece);
    EXPECT_EQ(getpixel(screen, 363, 263), piece);
    // The 84x84 square from (290, 190) shows the back buffer around the piece.
    EXPECT_EQ(getpixel(screen, 290, 190), makecol(0, 0, 200));
    EXPECT_EQ(getpixel(screen, 373, 273), makecol(0, 0, 200));
    EXPECT_EQ(getpixel(screen, 289, 200), makecol(200, 0, 0));
    EXPECT_EQ(getpixel(screen, 374, 200), makecol(200, 0, 0));
    // At the screen's corner the square runs off the edge and is clipped.
    slide_step(nullptr, 0, 0, TILE_CROSS);
    EXPECT_EQ(getpixel(screen, 0, 0), piece);
}

// ---- swaps ---------------------------------------------------------------------------

// With a pace of -1 every point pauses, so the pauses count the slide points.
// At each one, note which codes the two cells hold while the piece moves.
static int watched[2][2];
static std::vector<std::pair<int, int>> codes_during_slides;
static void note_codes() { codes_during_slides.push_back({board[watched[0][0]][watched[0][1]], board[watched[1][0]][watched[1][1]]}); }

namespace {
struct swap_case {
    const char *name;
    int x1, y1, code1, x2, y2, code2;
    size_t first_slide_points, second_slide_points;
};
}  // namespace

TEST_F(Motion, SwapsExchangeCodesAndSlideOnlyRealPieces)
{
    swap_case cases[] = {
        {"two neighbouring pieces", 4, 4, TILE_CROSS, 5, 4, TILE_CORNER_NE, 65, 65},
        {"a piece into an empty cell", 4, 4, TILE_TEE_NES, 4, 6, TILE_EMPTY, 129, 0},
        {"an empty cell with a piece", 2, 2, TILE_EMPTY, 5, 3, TILE_STRAIGHT_NS, 0, 193},
        {"two empty cells", 1, 1, TILE_EMPTY, 9, 9, TILE_EMPTY, 0, 0},
        {"a piece with itself", 7, 7, TILE_STRAIGHT_EW, 7, 7, TILE_STRAIGHT_EW, 1, 1},
        {"opposite corners of the board", 0, 0, TILE_CORNER_SE, 15, 10, TILE_CORNER_NW, 961, 961},
    };
    for (const swap_case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_headless_game();
        make_plain_tile_set();
        board[c.x1][c.y1] = c.code1;
        board[c.x2][c.y2] = c.code2;
        watched[0][0] = c.x1, watched[0][1] = c.y1, watched[1][0] = c.x2, watched[1][1] = c.y2;
        codes_during_slides.clear();
        record_pauses(note_codes);
        anim_pace = -1;
        swap_cells(c.x1, c.y1, c.x2, c.y2, false);
        EXPECT_EQ(board[c.x1][c.y1], c.code2);
        EXPECT_EQ(board[c.x2][c.y2], c.code1);
        ASSERT_EQ(codes_during_slides.size(), c.first_slide_points + c.second_slide_points);
        bool same_cell = c.x1 == c.x2 && c.y1 == c.y2;
        // First slide: cell 1 already empty, cell 2 still with its old piece;
        // second slide: piece 1 placed in cell 2, cell 1 still empty.
        for (size_t i = 0; i < c.first_slide_points && !same_cell; i++)
            ASSERT_EQ(codes_during_slides[i], std::make_pair(TILE_EMPTY, c.code2));
        for (size_t i = c.first_slide_points; i < codes_during_slides.size() && !same_cell; i++)
            ASSERT_EQ(codes_during_slides[i], std::make_pair(TILE_EMPTY, c.code1));
    }
}

TEST_F(Motion, APlayersNeighbourSwapPausesTwentyOneTimesInItsFirstSlide)
{
    board[3][3] = TILE_CROSS;
    board[4][3] = TILE_TEE_ESW;
    watched[0][0] = 3, watched[0][1] = 3, watched[1][0] = 4, watched[1][1] = 3;
    codes_during_slides.clear();
    record_pauses(note_codes);
    anim_pace = 1;
    swap_cells(3, 3, 4, 3, false);
    size_t first = 0;
    for (auto codes : codes_during_slides)
        first += codes.second == TILE_TEE_ESW;
    EXPECT_EQ(first, 21u);
    // Two points carried over: the second slide pauses at its first point, then every third.
    EXPECT_EQ(codes_during_slides.size(), 21u + 22u);
}

static void press_escape() { key[KEY_ESC] = 1; }

TEST_F(Motion, HeldEscapeSkipsTheSlidesOfAScrambleSwapOnly)
{
    board[2][2] = TILE_CROSS;
    board[3][2] = TILE_CORNER_SW;
    anim_pace = -1;
    key[KEY_ESC] = 1;
    swap_cells(2, 2, 3, 2, true);
    EXPECT_TRUE(recorded_pauses.empty());
    EXPECT_EQ(board[2][2], TILE_CORNER_SW);
    EXPECT_EQ(board[3][2], TILE_CROSS);

    // The player's swaps look at no key.
    swap_cells(2, 2, 3, 2, false);
    EXPECT_EQ(recorded_pauses.size(), 130u);

    // ESC pressed during the first slide: only the second is left out.
    key[KEY_ESC] = 0;
    record_pauses(press_escape);
    swap_cells(2, 2, 3, 2, true);
    EXPECT_EQ(recorded_pauses.size(), 65u);
    EXPECT_EQ(board[2][2], TILE_CORNER_SW);
}

TEST_F(Motion, AfterASwapTheBackBufferStillShowsTheFirstCellEmpty)
{
    board[6][6] = TILE_CROSS;
    board[7][6] = TILE_STRAIGHT_EW;
    anim_pace = 50;
    swap_cells(6, 6, 7, 6, false);
    int floor = getpixel(tile_images[TILE_EMPTY], 10, 10);
    EXPECT_EQ(getpixel(back_buffer, 6 * 64 + 10, 6 * 64 + 10), floor);
    EXPECT_EQ(getpixel(back_buffer, 7 * 64 + 10, 6 * 64 + 10), getpixel(tile_images[TILE_CROSS], 10, 10));
    // The screen shows the last slide's piece at its end, in cell 1.
    EXPECT_EQ(getpixel(screen, 6 * 64 + 10, 6 * 64 + 10), getpixel(tile_images[TILE_STRAIGHT_EW], 10, 10));
}

// ---- the scramble ------------------------------------------------------------------------

namespace {
// What the scramble's hook saw of one swap, just before it was made.
struct swap_made {
    int sx, sy, tx, ty;
    int source_code, target_code;
    int solved_before;
};
}  // namespace
static std::vector<swap_made> swaps_made;
static bool check_before_swaps;

static void note_swap(int sx, int sy, int tx, int ty)
{
    swap_made s{sx, sy, tx, ty, board[sx][sy], board[tx][ty], -1};
    if (check_before_swaps)
        s.solved_before = check_network();
    swaps_made.push_back(s);
}

// The scramble's swaps from now on are noted in swaps_made (with
// check_before, whether the map was solved just before each).
static void note_swaps(bool check_before)
{
    on_scramble_swap = note_swap;
    swaps_made.clear();
    check_before_swaps = check_before;
}

// The scramble's order of draws (the source's column, then its row, then the
// target's four offsets; a rejected source costs two draws, a rejected target
// six): SeedTable.* (map_lab_test.cpp) compares the swaps of the game's
// scrambles with those the map lab printed for a table of seeds and levels
// (tests/unit/data/maps.txt).

TEST_F(Motion, ScrambleMakesItsCountOfShortSwapsAndLeavesTheMapUnsolved)
{
    struct { int level; } levels[] = {{0}, {3}, {12}};
    for (auto l : levels)
        for (unsigned seed = 100; seed < 120; seed++) {
            SCOPED_TRACE(::testing::Message() << "level " << l.level << " seed " << seed);
            srand(seed);
            generate_map();
            int solved[BOARD_COLS][BOARD_ROWS];
            memcpy(solved, board, sizeof board);
            note_swaps(false);
            scramble_for_level(l.level);
            ASSERT_GE(swaps_made.size(), (size_t)(l.level + SCRAMBLE_EXTRA_SWAPS));
            for (const swap_made &s : swaps_made) {
                EXPECT_LE(abs(s.sx - s.tx), l.level + SCRAMBLE_EXTRA_REACH - 1);
                EXPECT_LE(abs(s.sy - s.ty), l.level + SCRAMBLE_EXTRA_REACH - 1);
                EXPECT_NE(s.source_code, TILE_EMPTY);
                EXPECT_FALSE(is_fixed_tile(s.source_code));
                EXPECT_FALSE(is_fixed_tile(s.target_code));
            }
            EXPECT_EQ(check_network(), 0);
            // Only pieces moved: the generator and the nodes stand where they were.
            for (int x = 0; x < BOARD_COLS; x++)
                for (int y = 0; y < BOARD_ROWS; y++)
                    EXPECT_EQ(is_fixed_tile(board[x][y]), is_fixed_tile(solved[x][y]));
        }
}

TEST_F(Motion, HeldF11StopsAtTheFirstSwapThatBreaksTheNetwork)
{
    for (unsigned seed = 300; seed < 340; seed++) {
        SCOPED_TRACE(seed);
        srand(seed);
        generate_map();
        key[KEY_F11] = 1;
        note_swaps(true);
        scramble_board(20, 23);
        ASSERT_GE(swaps_made.size(), 1u);
        for (const swap_made &s : swaps_made)
            EXPECT_EQ(s.solved_before, 1);
        EXPECT_EQ(check_network(), 0);
    }
    // Already unsolved: it returns at once, without a swap.
    set_board({"G─.o"});
    swaps_made.clear();
    scramble_board(10, 5);
    EXPECT_TRUE(swaps_made.empty());
}

TEST_F(Motion, HeldEscapeScramblesWithoutSlides)
{
    srand(5);
    generate_map();
    key[KEY_ESC] = 1;
    note_swaps(false);
    scramble_board(30, 33);
    EXPECT_GE(swaps_made.size(), 30u);
    EXPECT_TRUE(recorded_pauses.empty());
    EXPECT_EQ(check_network(), 0);

    key[KEY_ESC] = 0;
    srand(5);
    generate_map();
    scramble_board(30, 33);
    EXPECT_FALSE(recorded_pauses.empty());
}

TEST_F(Motion, ASwapOntoItsOwnCellUsesUpOneOfTheCount)
{
    // Reach 1 makes every target the source itself. The map is unsolved from
    // the start, so the scramble ends as soon as its count is used up.
    set_board({"G─.o", "┼..."});
    note_swaps(false);
    srand(9);
    scramble_board(3, 1);
    ASSERT_EQ(swaps_made.size(), 3u);
    for (const swap_made &s : swaps_made) {
        EXPECT_EQ(s.tx, s.sx);
        EXPECT_EQ(s.ty, s.sy);
    }
    EXPECT_EQ(top_left_rows({"G─.o", "┼..."}), (std::vector<std::string>{"G─.o", "┼..."}));
}
