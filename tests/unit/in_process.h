// What the in-process tests share. The program starts the library with no
// display through the game's headless front end (headless/headless.h), with a
// 1024 x 768 memory screen so that SCREEN_W and SCREEN_H read as they do in
// the game, and enters the folder of the real themes.
#pragma once
#include <allegro.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "colour.h"

// Reads a 16-bit pixel back as (r, g, b) through the library, never as a raw value:
// the pixel layout differs between the headless and the X11 modes.
colour pixel_colour(BITMAP *bmp, int x, int y);
bool same_colour(BITMAP *bmp, int x, int y, int r, int g, int b);
bool bitmaps_equal(BITMAP *a, BITMAP *b);

// Boards drawn as text with the glyphs of TILE_GLYPHS (headless/headless.h);
// load_board also reads "#" as a raw path mark (code 3).
// Fills the board from its top-left corner (cells the rows do not reach are
// empty) and takes the generator's cell from its "G". Resets the game first.
void load_board(const std::vector<std::string> &rows);
// The top-left of the board, as many rows and columns as `like` has.
std::vector<std::string> top_left_rows(const std::vector<std::string> &like);

// With no display the library has no timer and rest() returns at once. This
// timer record notes every pause instead, and calls the hook (if any) at each
// one, so a test can look at the screen or change the input the game waits on.
extern std::vector<unsigned> recorded_pauses;
void record_pauses(void (*hook)() = nullptr);
void stop_recording_pauses();

// The first `count` draws of rand() after srand(seed).
std::vector<int> draws_of(unsigned seed, int count);

// A game ready to play headless: the lasting bitmaps and a plain tile set, no
// key or button down, every pause recorded. Everything is reset afterwards.
class HeadlessGame : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A board from text, with plain pictures to slide.
    void set_board(const std::vector<std::string> &rows);
};
