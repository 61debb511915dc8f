// The tests on the Wayland desktops find the game's picture inside a
// screenshot of a whole output. Here that search meets real frames of every
// theme, the maps' pipes and their black outlines included, put on a black
// output 1:1 in the middle and stretched over all of it: found at its place
// and scale, and read back exactly where it shows 1:1.
#include <allegro.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/mapgen.h"
#include "game_picture.h"
#include "gfx/render.h"
#include "gfx/tileset.h"
#include "headless/headless.h"
#include "in_process.h"

namespace {

const int OUTPUT_W = 1920, OUTPUT_H = 1080;

// The game's drawn frame, as a capture gives it.
screen_shot frame_of(BITMAP *bmp)
{
    std::vector<unsigned char> rgba;
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            colour c = pixel_colour(bmp, x, y);
            rgba.insert(rgba.end(), {(unsigned char)c.r, (unsigned char)c.g, (unsigned char)c.b, 255});
        }
    return screen_shot(bmp->w, bmp->h, 0, 0, bmp->w, bmp->h, rgba.data());
}

// The frame shown on a black output at (left, top), each game pixel
// `scale_x` x `scale_y` output pixels, as a compositor scales a window.
screen_shot shown_on_output(const screen_shot &frame, int left, int top, double scale_x, double scale_y)
{
    return resampled(OUTPUT_W, OUTPUT_H, [&](int x, int y, colour &c) {
        int gx = (int)std::floor((x - left) / scale_x), gy = (int)std::floor((y - top) / scale_y);
        if (gx < 0 || gy < 0 || gx >= frame.width() || gy >= frame.height())
            return false;
        c = frame.at(gx, gy);
        return true;
    });
}

bool same_frames(const screen_shot &a, const screen_shot &b)
{
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            if (a.at(x, y).r != b.at(x, y).r || a.at(x, y).g != b.at(x, y).g || a.at(x, y).b != b.at(x, y).b)
                return false;
    return a.width() == b.width() && a.height() == b.height();
}

struct output_placing {
    const char *name;
    int left, top;
    double scale_x, scale_y;
};

const output_placing PLACINGS[] = {
    {"one to one in the middle", 448, 156, 1.0, 1.0},
    {"stretched over the output", 0, 0, OUTPUT_W / 1024.0, OUTPUT_H / 768.0},
};

class GamePictureOnOutput : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        reset_headless_game();
        back_buffer = create_bitmap(1024, 768);
        clear_to_color(back_buffer, 0);
        theme = GetParam();
        ASSERT_EQ(read_tile_set(), nullptr);
    }

    void TearDown() override
    {
        destroy_bitmap(back_buffer);
        back_buffer = nullptr;
        reset_headless_game();
    }
};

TEST_P(GamePictureOnOutput, IsFoundAtItsPlaceAndScaleAndReadsBackExactly)
{
    for (unsigned seed = 1; seed <= 6; seed++) {
        srand(seed);
        generate_map();
        draw_board();
        screen_shot frame = frame_of(back_buffer);
        for (const output_placing &placing : PLACINGS) {
            SCOPED_TRACE(std::string(placing.name) + ", map of seed " + std::to_string(seed));
            screen_shot output = shown_on_output(frame, placing.left, placing.top, placing.scale_x, placing.scale_y);
            picture_place place = find_game_picture(output);
            ASSERT_TRUE(place.found);
            EXPECT_EQ(place.left, placing.left);
            EXPECT_EQ(place.top, placing.top);
            EXPECT_NEAR(place.scale_x, placing.scale_x, 0.002);
            EXPECT_NEAR(place.scale_y, placing.scale_y, 0.002);
            // Read back from the output pixel nearest each game pixel's middle:
            // exact where a game pixel is an output pixel.
            if (placing.scale_x == 1.0 && placing.scale_y == 1.0) {
                EXPECT_TRUE(same_frames(game_picture(output, place), frame));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, GamePictureOnOutput, ::testing::Values(0, 1, 2));

}  // namespace
