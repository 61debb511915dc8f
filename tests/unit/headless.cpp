/*
 * Runs the library for tests with no display: an environment registered before the tests start
 * installs it, sets 16-bit colour, puts up a memory screen and enters the assets folder. A
 * separate reset returns the shared game globals to fixed starting values. The pixel helpers read
 * and compare bitmaps in that 16-bit format.
 */
#include "headless.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

#include "board/board.h"
#include "gfx/memory_screen.h"
#include "gfx/tileset.h"

void headless_use_screen(int w, int h)
{
    use_memory_screen(w, h);
}

void headless_reset_game_state()
{
    release_tile_set();
    help_mode = 0;
    generator_x = generator_y = 0;
    powered_nodes = 0;
    theme = 0;
    level = 0;
    moves_used = 0;
    needs_redraw = 0;
    memset(board, 0, sizeof board);
    memset(powered, 0, sizeof powered);
    anim_step_count = 0;
    anim_pace = 3;
}

rgb pixel_rgb(BITMAP *bmp, int x, int y)
{
    int c = getpixel(bmp, x, y);
    return {getr16(c), getg16(c), getb16(c)};
}

bool same_colour(BITMAP *bmp, int x, int y, int r, int g, int b)
{
    // Both sides are packed to 16 bits, so close shades match: red 255 and red 248 both become 31
    // in five bits.
    return getpixel(bmp, x, y) == makecol(r, g, b);
}

bool bitmaps_equal(BITMAP *a, BITMAP *b)
{
    if (a->w != b->w || a->h != b->h)
        return false;
    // Compares two bytes a pixel, so both bitmaps must be 16 bits deep.
    for (int y = 0; y < a->h; y++)
        if (memcmp(a->line[y], b->line[y], a->w * 2) != 0)
            return false;
    return true;
}

namespace {

class HeadlessAllegro : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        set_color_depth(16);
        use_memory_screen(1024, 768);
        // Theme folders are opened relative to the working directory, as in the game.
        ASSERT_EQ(chdir(VELKOR_ASSETS_DIR), 0);
    }

    void TearDown() override
    {
        headless_reset_game_state();
        drop_memory_screen();
    }
};

const auto *environment = ::testing::AddGlobalTestEnvironment(new HeadlessAllegro);

}  // namespace
