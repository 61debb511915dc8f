/*
 * Draws a known picture, presents it to an in-memory screen and compares the result pixel by
 * pixel, covering the mouse cursor, a draw callback confined to the cursor's square, and the
 * centred message boxes. The fixture fills the global bitmaps and the tests set the pointer
 * through Allegro's mouse globals, so state passes between test and game code through globals
 * instead of arguments. The bitmaps must exist before the cursor is built or a frame is presented,
 * and teardown puts the shared globals back for the next test.
 */
#include <allegro.h>
#include <gtest/gtest.h>

#include "board/board.h"
#include "gfx/present.h"
#include "headless/headless.h"
#include "in_process.h"

class Presentation : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_headless_game();
        cursor_save = create_bitmap(64, 64);
        cursor_sprite = create_bitmap(64, 64);
        // Needs the bitmaps created just above: it draws the picture the tests later read from
        // cursor_sprite.
        build_cursor();
        back_buffer = create_bitmap(SCREEN_W, SCREEN_H);
        // A busy picture, so that any pixel moved or left behind shows.
        for (int y = 0; y < SCREEN_H; y++)
            for (int x = 0; x < SCREEN_W; x++)
                putpixel(back_buffer, x, y, makecol(x * 7 & 255, y * 5 & 255, ((x + y) & 255) | 1));
    }

    void TearDown() override
    {
        destroy_bitmap(back_buffer);
        destroy_bitmap(cursor_sprite);
        destroy_bitmap(cursor_save);
        // The pointers are globals that outlive the fixture, so they are cleared to leave no
        // dangling address behind.
        back_buffer = cursor_sprite = cursor_save = nullptr;
        mouse_x = mouse_y = 0;
        // One test switches to a 1280 x 1024 screen; without this the tests after it would run at
        // that size.
        use_memory_screen(1024, 768);
    }

    void place_pointer(int x, int y)
    {
        mouse_x = x;
        mouse_y = y;
    }
};

TEST_F(Presentation, CursorIsAThreePixelFrameWithACentreDot)
{
    const int black = makecol(0, 0, 0), mask = makecol(255, 0, 255);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            bool frame = x < 3 || y < 3 || x > 60 || y > 60;
            // The 5 x 5 square around (32, 32) is left out of the mask check. Only nine of its
            // pixels are checked below; the other 16 are left open, as they depend on how the
            // circle is rasterised.
            bool near_centre = x >= 30 && x <= 34 && y >= 30 && y <= 34;
            if (frame) {
                ASSERT_EQ(getpixel(cursor_sprite, x, y), black) << x << "," << y;
            } else if (!near_centre) {
                ASSERT_EQ(getpixel(cursor_sprite, x, y), mask) << x << "," << y;
            }
        }
    // A round dot of radius 2 on the centre: its axis ends are in, the square's corners out.
    for (auto p : {std::pair{32, 32}, {30, 32}, {34, 32}, {32, 30}, {32, 34}})
        EXPECT_EQ(getpixel(cursor_sprite, p.first, p.second), black);
    for (auto p : {std::pair{30, 30}, {34, 30}, {30, 34}, {34, 34}})
        EXPECT_EQ(getpixel(cursor_sprite, p.first, p.second), mask);
}

TEST_F(Presentation, FrameShowsCursorOnThePointerAndLeavesTheBackBufferAlone)
{
    BITMAP *before = create_bitmap(SCREEN_W, SCREEN_H);
    blit(back_buffer, before, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    const int black = makecol(0, 0, 0);
    // One pointer well inside, two at opposite corners, and two near an edge pair: at (10, 740)
    // the cursor's square starts at x = -22 and ends at y = 771, so it is cut on the left and at
    // the bottom.
    struct { int x, y; } pointers[] = {{500, 300}, {0, 0}, {1023, 767}, {10, 740}, {1000, 20}};
    for (auto p : pointers) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        place_pointer(p.x, p.y);
        present_frame();
        EXPECT_TRUE(bitmaps_equal(back_buffer, before));
        // Every screen pixel is the cursor where the cursor is opaque, else the board.
        for (int y = 0; y < SCREEN_H; y++)
            for (int x = 0; x < SCREEN_W; x++) {
                // The cursor's pixel (32, 32) lies on the pointer. With the pointer at x = 500,
                // screen column 468 is cursor column 0 and column 531 is cursor column 63.
                int cx = x - (p.x - 32), cy = y - (p.y - 32);
                bool in_cursor = cx >= 0 && cx < 64 && cy >= 0 && cy < 64;
                int expected = getpixel(back_buffer, x, y);
                if (in_cursor && getpixel(cursor_sprite, cx, cy) == black)
                    expected = black;
                // Comparing the whole screen also catches a cursor left behind at the previous
                // pointer.
                ASSERT_EQ(getpixel(screen, x, y), expected) << x << "," << y;
            }
    }
    destroy_bitmap(before);
}

TEST_F(Presentation, PointerAtTheCornerShowsTheCursorsLowerRightQuarter)
{
    const int black = makecol(0, 0, 0);
    place_pointer(0, 0);
    present_frame();
    EXPECT_EQ(getpixel(screen, 0, 0), black);    // the centre dot
    EXPECT_EQ(getpixel(screen, 31, 31), black);  // the frame's corner
    // Screen column 29 is cursor column 61, the first of the right frame's three; column 27 is
    // cursor column 59, which is transparent, so the board shows.
    EXPECT_EQ(getpixel(screen, 29, 10), black);
    EXPECT_EQ(getpixel(screen, 27, 10), getpixel(back_buffer, 27, 10));
}

static void paint_everything_red()
{
    // Fills the whole bitmap on purpose, so the caller has to do the confining.
    clear_to_color(back_buffer, makecol(255, 0, 0));
}

TEST_F(Presentation, WhatIsDrawnOverTheCursorStaysInItsSquareAndLeavesTheBackBufferAlone)
{
    BITMAP *before = create_bitmap(SCREEN_W, SCREEN_H);
    blit(back_buffer, before, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    const int red = makecol(255, 0, 0);
    place_pointer(500, 300);
    present_frame_under(paint_everything_red);
    EXPECT_TRUE(bitmaps_equal(back_buffer, before));
    for (int y = 0; y < SCREEN_H; y++)
        for (int x = 0; x < SCREEN_W; x++) {
            // The 64 x 64 square around pointer (500, 300): 500 - 32 = 468 up to, but not
            // including, 500 + 32 = 532, and likewise for y.
            bool in_square = x >= 468 && x < 532 && y >= 268 && y < 332;
            ASSERT_EQ(getpixel(screen, x, y), in_square ? red : getpixel(before, x, y)) << x << "," << y;
        }
    // Drawing goes on everywhere after it.
    putpixel(back_buffer, 0, 0, red);
    // putpixel obeys the bitmap's clipping rectangle, so a clip still set to the cursor's square
    // would swallow this write at (0, 0).
    EXPECT_EQ(getpixel(back_buffer, 0, 0), red);
    destroy_bitmap(before);
}

// The four edges are inclusive: the box's outermost yellow pixels.
struct message_case {
    const char *text;
    int left, top, right, bottom;
};

TEST_F(Presentation, MessageBoxesSitInTheMiddleOfTheScreen)
{
    message_case cases[] = {
        {"BETTER LUCK NEXT TIME!", 416, 372, 607, 395},
        {"YOU ARE A WINNER!", 436, 372, 587, 395},
    };
    const int yellow = makecol(255, 255, 0), red = makecol(255, 0, 0);
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        // Blue differs from both box colours, so pixels from the previous case can't pass for this
        // one's.
        clear_to_color(screen, makecol(0, 0, 255));
        show_message_box(c.text, yellow, red);
        EXPECT_EQ(getpixel(screen, c.left, c.top), yellow);
        EXPECT_EQ(getpixel(screen, c.right, c.bottom), yellow);
        EXPECT_NE(getpixel(screen, c.left - 1, c.top), yellow);
        EXPECT_NE(getpixel(screen, c.left, c.top - 1), yellow);
        EXPECT_NE(getpixel(screen, c.right + 1, c.bottom), yellow);
        EXPECT_NE(getpixel(screen, c.right, c.bottom + 1), yellow);
        // The text: red glyph pixels only on rows 380..387, centred on x = 512.
        int first = 1024, last = -1;
        for (int y = c.top; y <= c.bottom; y++)
            for (int x = c.left; x <= c.right; x++)
                if (getpixel(screen, x, y) == red) {
                    EXPECT_GE(y, 380);
                    EXPECT_LE(y, 387);
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        int width = text_length(font, c.text);
        EXPECT_GE(first, 512 - width / 2);
        EXPECT_LE(last, 512 + width / 2);
        // The outer glyphs may have blank columns, so the first and last red pixels need only fall
        // within the outer character cells. For 22 characters of 8 pixels, width is 176: first
        // must be in 424..431 and last in 592..600. If no text is drawn, first stays 1024 and last
        // -1, and both checks fail.
        EXPECT_LT(first, 512 - width / 2 + 8);
        EXPECT_GT(last, 512 + width / 2 - 9);
    }
}

TEST_F(Presentation, MessageBoxIsCentredOnALargerScreen)
{
    use_memory_screen(1280, 1024);
    const int yellow = makecol(255, 255, 0);
    show_message_box("YOU ARE A WINNER!", yellow, 0);
    // 152 x 23 box: (1280 - 151) / 2 = 564, (1024 - 23) / 2 = 500.
    EXPECT_EQ(getpixel(screen, 564, 500), yellow);
    EXPECT_EQ(getpixel(screen, 715, 523), yellow);
    EXPECT_NE(getpixel(screen, 563, 500), yellow);
    EXPECT_NE(getpixel(screen, 716, 523), yellow);
}
