#include <allegro.h>
#include <gtest/gtest.h>
#include <string>

#include "board/board.h"
#include "gfx/render.h"
#include "gfx/tileset.h"
#include "headless/headless.h"
#include "in_process.h"
#include "read_file.h"
#include "shell/input.h"

// 80 characters of 8 pixels from x = 170, so the move count starts at 170 + 640 = 810. The spaces
// count: one more or less shifts every later column.
static const char LINE_1[] = "SPACEBAR : New Map     F1 : -4 levels     F3 : Toggle Help Mode    Moves Used : ";
// 58 characters, which puts the level field at 170 + 464 = 634.
static const char LINE_2_LEVEL[] = "ESCAPE : Quit          F2 : +4 levels     Current Level : ";
// 23 characters starting at 650, right after the two-character level field, so the allowance
// starts at 834.
static const char LINE_2_ALLOWED[] = "       Moves Allowed : ";

class BoardDrawing : public ::testing::Test {
protected:
    BITMAP *glyph = nullptr;

    void SetUp() override
    {
        reset_headless_game();
        back_buffer = create_bitmap(1024, 768);
        // The tests take 0 to mean that nothing was written, and a new bitmap has undefined
        // pixels.
        clear_to_color(back_buffer, 0);
        glyph = create_bitmap(8, 8);
    }

    void TearDown() override
    {
        destroy_bitmap(glyph);
        destroy_bitmap(back_buffer);
        back_buffer = nullptr;
        reset_headless_game();
    }

    void load_theme(int number)
    {
        theme = number;
        // A null result counts as success. A failed ASSERT leaves this helper but not the test
        // that called it.
        ASSERT_EQ(read_tile_set(), nullptr);
    }

    // Draws the board with the status lines showing these two counts.
    void draw_board_counting(int moves, int shown_level)
    {
        moves_used = moves;
        level = shown_level;
        draw_board();
    }

    // True when the 8x8 character cell at (x, y) shows exactly the glyph of c
    // in the given colour over black.
    bool shows_char(int x, int y, char c, int colour)
    {
        // The glyph is drawn with a transparent background over cleared black, and all 64 pixels
        // are compared. A stray pixel beside the strokes therefore fails, and a space matches only
        // a fully black cell.
        clear_to_color(glyph, 0);
        char text[2] = {c, 0};
        textout_ex(glyph, font, text, 0, 0, colour, -1);
        for (int gy = 0; gy < 8; gy++)
            for (int gx = 0; gx < 8; gx++)
                if (getpixel(back_buffer, x + gx, y + gy) != getpixel(glyph, gx, gy))
                    return false;
        return true;
    }

    // The rightmost column with a lit pixel in the text row at y, or -1.
    int last_lit_column(int y)
    {
        // Scans from the right edge inward over the eight rows of a text line, so the first hit is
        // the answer.
        for (int x = back_buffer->w - 1; x >= 0; x--)
            for (int gy = 0; gy < 8; gy++)
                if (getpixel(back_buffer, x, y + gy) != 0)
                    return x;
        return -1;
    }

    bool shows_text(int x, int y, const std::string &text, int colour)
    {
        // Steps 8 pixels a character, the fixed width of the font used here.
        for (size_t i = 0; i < text.size(); i++)
            if (!shows_char(x + 8 * (int)i, y, text[i], colour))
                return false;
        return true;
    }

    // The cell is given in board cells but the origin in floor in pixels: a tile image is compared
    // from (0, 0), while cell (9, 6) of the background starts at (576, 384).
    bool cell_shows(int cx, int cy, BITMAP *floor, int fx, int fy)
    {
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if (getpixel(back_buffer, cx * 64 + x, cy * 64 + y) != getpixel(floor, fx + x, fy + y))
                    return false;
        return true;
    }
};

TEST_F(BoardDrawing, WithoutBackgroundEveryCellLiesOnGrass)
{
    load_theme(1);
    ASSERT_EQ(background_image, nullptr);
    board[5][5] = TILE_CROSS;
    board[0][0] = TILE_CORNER_SE;
    draw_board();
    EXPECT_TRUE(cell_shows(3, 7, tile_images[TILE_EMPTY], 0, 0));
    // The last cell of the board, whose bottom row, 703, borders on the status strip.
    EXPECT_TRUE(cell_shows(15, 10, tile_images[TILE_EMPTY], 0, 0));
    // A piece is drawn masked: grass where it is magenta, the piece elsewhere.
    const int mask = makecol(255, 0, 255);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int piece = getpixel(tile_images[TILE_CROSS], x, y);
            int expected = piece == mask ? getpixel(tile_images[TILE_EMPTY], x, y) : piece;
            ASSERT_EQ(getpixel(back_buffer, 320 + x, 320 + y), expected) << x << "," << y;
        }
}

TEST_F(BoardDrawing, WithBackgroundEmptyCellsShowItAndPiecesLieOverIt)
{
    load_theme(0);
    ASSERT_NE(background_image, nullptr);
    // Column first, then row: this cell starts at pixel (128, 192).
    board[2][3] = TILE_STRAIGHT_NS;
    draw_board();
    EXPECT_TRUE(cell_shows(0, 0, background_image, 0, 0));
    EXPECT_TRUE(cell_shows(9, 6, background_image, 9 * 64, 6 * 64));
    // Guards the check above: it would prove little if the grass tile looked the same as this part
    // of the background.
    EXPECT_FALSE(cell_shows(9, 6, tile_images[TILE_EMPTY], 0, 0));
    const int mask = makecol(255, 0, 255);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int piece = getpixel(tile_images[TILE_STRAIGHT_NS], x, y);
            int expected = piece == mask ? getpixel(background_image, 128 + x, 192 + y) : piece;
            ASSERT_EQ(getpixel(back_buffer, 128 + x, 192 + y), expected) << x << "," << y;
        }
}

TEST_F(BoardDrawing, HelpOutlinesFollowPoweredOnlyInHelpMode)
{
    load_theme(1);
    const int yellow = makecol(255, 255, 0);
    board[3][4] = TILE_STRAIGHT_EW;
    board[4][4] = TILE_STRAIGHT_EW;
    powered[3][4] = powered[4][4] = 1;
    powered[9][9] = 1;  // an empty cell the last check reached is outlined too
    draw_board();
    // x = 255 is where the right side of cell (3, 4) gets its outline in help mode; powered is
    // already set, so help_mode alone makes the difference.
    EXPECT_NE(getpixel(back_buffer, 255, 300), yellow);

    help_mode = 1;
    draw_board();
    // Cell (3, 4): left and top one pixel inside, right and bottom on its last pixel.
    for (int i = 1; i <= 63; i++) {
        EXPECT_EQ(getpixel(back_buffer, 192 + 1, 256 + i), yellow);
        EXPECT_EQ(getpixel(back_buffer, 192 + i, 256 + 1), yellow);
        EXPECT_EQ(getpixel(back_buffer, 192 + 63, 256 + i), yellow);
        EXPECT_EQ(getpixel(back_buffer, 192 + i, 256 + 63), yellow);
    }
    // The cell's own first column stays free, which keeps its outline apart from that of a powered
    // cell to the left.
    EXPECT_NE(getpixel(back_buffer, 192, 300), yellow);
    // Two powered neighbours: outlines at x = 255 and x = 257, one pixel apart.
    EXPECT_EQ(getpixel(back_buffer, 257, 300), yellow);
    EXPECT_NE(getpixel(back_buffer, 256, 300), yellow);
    EXPECT_EQ(getpixel(back_buffer, 9 * 64 + 1, 9 * 64 + 30), yellow);
    // Cell (5, 4) is next to a powered cell but not powered itself, so it gets no outline.
    EXPECT_NE(getpixel(back_buffer, 5 * 64 + 1, 4 * 64 + 30), yellow);
}

TEST_F(BoardDrawing, StatusLinesStandAtTheirPlaces)
{
    load_theme(1);
    const int white = makecol(255, 255, 255);
    draw_board_counting(7, 5);
    EXPECT_TRUE(shows_text(170, 720, std::string(LINE_1) + "7", white));
    // The move count ends the first line: its one digit stands in the
    // character cell at column 810, and nothing is drawn right of it.
    EXPECT_TRUE(shows_char(810, 720, '7', white));
    // Together the two bounds place the last lit pixel inside the digit's cell, 810 to 817.
    EXPECT_GE(last_lit_column(720), 810);
    EXPECT_LE(last_lit_column(720), 817);
    // A one-digit level is padded on the left, and the closing space requires a black cell after
    // the allowance.
    EXPECT_TRUE(shows_text(170, 730,
                           std::string(LINE_2_LEVEL) + " 5" + LINE_2_ALLOWED + std::to_string(moves_allowed_at(5)) + " ",
                           white));
    const int grey = makecol(160, 160, 160);
    int credits_x = 512 - text_length(font, CREDITS_TEXT) / 2;
    EXPECT_TRUE(shows_text(credits_x, 750, CREDITS_TEXT, grey));
}

// What the status lines were drawn with stays noted until they are drawn
// again, whatever the game's own level and moves do meanwhile: the
// browser's page says what the lines show.
TEST_F(BoardDrawing, TheStatusLinesValuesAreNotedAsDrawn)
{
    load_theme(1);
    EXPECT_EQ(status_level, -1);
    EXPECT_EQ(status_moves_used, -1);
    draw_board_counting(7, 5);
    EXPECT_EQ(status_level, 5);
    EXPECT_EQ(status_moves_used, 7);
    level = 4;
    moves_used = 0;
    EXPECT_EQ(status_level, 5);
    EXPECT_EQ(status_moves_used, 7);
    draw_board();
    EXPECT_EQ(status_level, 4);
    EXPECT_EQ(status_moves_used, 0);
}

TEST_F(BoardDrawing, LevelFieldIsTwoCharactersWide)
{
    load_theme(1);
    const int white = makecol(255, 255, 255);
    // The allowances are written out rather than taken from moves_allowed_at, so a change to that
    // rule shows here. In these cases it is the level plus 6.
    struct { int level; const char *shown; const char *allowed; } cases[] = {
        {0, " 0", "6"}, {5, " 5", "11"}, {10, "10", "16"}, {50, "50", "56"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.level);
        level = c.level;
        draw_board();
        EXPECT_TRUE(shows_text(634, 730, c.shown, white));
        // The text after the field does not move with the level.
        EXPECT_TRUE(shows_text(650, 730, LINE_2_ALLOWED, white));
        EXPECT_TRUE(shows_text(834, 730, c.allowed, white));
    }
}

TEST_F(BoardDrawing, ShorterValuesLeaveNoTraceOfLongerOnes)
{
    load_theme(1);
    const int white = makecol(255, 255, 255);
    draw_board_counting(12, 4);
    EXPECT_TRUE(shows_text(834, 730, "10", white));
    // Drawn over the first picture without clearing the buffer, so draw_board itself has to remove
    // the second digits of "12" and "10".
    draw_board_counting(0, 3);
    EXPECT_TRUE(shows_text(810, 720, "0 ", white));
    // The 9 takes the place of the 1 of "10"; the old 0 stood at 842, where the black area checked
    // below begins.
    EXPECT_TRUE(shows_text(834, 730, "9 ", white));
    for (int y = 720; y <= 740; y++)
        for (int x = 842; x <= 1020; x++)
            ASSERT_EQ(getpixel(back_buffer, x, y), 0) << x << "," << y;
}

TEST_F(BoardDrawing, StripOutsideTheTextStaysAsItWas)
{
    load_theme(0);
    draw_board();
    // Black where nothing is written: left of the text, between lines, below the credits.
    for (int x = 0; x < 1024; x++) {
        // The text lines cover rows 720 to 727, 730 to 737 and 750 to 757, so these three rows lie
        // above, between and below them.
        EXPECT_EQ(getpixel(back_buffer, x, 710), 0);
        EXPECT_EQ(getpixel(back_buffer, x, 745), 0);
        EXPECT_EQ(getpixel(back_buffer, x, 767), 0);
    }
    // The strip starts at 704, below eleven rows of 64 pixels. Theme 0 is used so that a
    // background running on into the strip would show.
    for (int y = 704; y < 768; y++)
        EXPECT_EQ(getpixel(back_buffer, 100, y), 0);
}

TEST_F(BoardDrawing, CreditsAreCentredOnTheScreenWidth)
{
    load_theme(1);
    use_memory_screen(1280, 1024);
    // SetUp made the buffer for a 1024 x 768 screen. It is replaced by one of the new size, which
    // TearDown then frees.
    destroy_bitmap(back_buffer);
    back_buffer = create_bitmap(1280, 1024);
    clear_to_color(back_buffer, 0);
    draw_board();
    const int grey = makecol(160, 160, 160);
    // Half of 1280 is 640; text still centred on 512 would fail. The row stays 750 although the
    // screen is taller.
    EXPECT_TRUE(shows_text(640 - text_length(font, CREDITS_TEXT) / 2, 750, CREDITS_TEXT, grey));
    use_memory_screen(1024, 768);
}

// The level keys' step as the status strip and the page's touch buttons
// give it: the step the keys take.
TEST(LevelStepTexts, TheStripAndThePagesButtonsSayTheStepTheKeysTake)
{
    const std::string step = std::to_string(LEVEL_STEP);
    EXPECT_NE(std::string(STATUS_LINE_1_FORMAT).find("F1 : -" + step + " levels"), std::string::npos)
        << STATUS_LINE_1_FORMAT;
    EXPECT_NE(std::string(STATUS_LINE_2_FORMAT).find("F2 : +" + step + " levels"), std::string::npos)
        << STATUS_LINE_2_FORMAT;
    const std::string page = read_file(VELKOR_SOURCE_DIR "/packaging/web/index.html");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find(">Level -" + step + "</button>"), std::string::npos);
    EXPECT_NE(page.find(">Level +" + step + "</button>"), std::string::npos);
}
