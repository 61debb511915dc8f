// Endurance in-process: thousands of new maps with their scrambles, tile sets
// read again and again from the real themes, and damaged themes refused over
// and over. Nothing may leak: the program counts every bitmap the game creates,
// loads and destroys (its calls are routed through the counters below at link
// time), watches the heap in the normal build, and asks the leak checker in
// the sanitizer build.
//
// VELKOR_SOAK_MAPS sets the number of maps (default 20,000).
#include <allegro.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include "bmp_file.h"
#include "board/board.h"
#include "board/mapgen.h"
#include "gfx/tileset.h"
#include "headless/headless.h"
#include "motion/motion.h"
#include "power/power.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VELKOR_LEAK_CHECKER 1
#endif

namespace fs = std::filesystem;

// ---- bitmap counters -----------------------------------------------------------
// The test program is linked with --wrap for these three library calls, so
// every call made by the game's code (and by this file) lands here first.

static long bitmaps_made = 0, bitmaps_destroyed = 0;

extern "C" {
BITMAP *__real_create_bitmap(int w, int h);
BITMAP *__real_load_bitmap(const char *path, RGB *palette);
void __real_destroy_bitmap(BITMAP *bitmap);

BITMAP *__wrap_create_bitmap(int w, int h)
{
    BITMAP *bitmap = __real_create_bitmap(w, h);
    bitmaps_made += bitmap != nullptr;
    return bitmap;
}

BITMAP *__wrap_load_bitmap(const char *path, RGB *palette)
{
    BITMAP *bitmap = __real_load_bitmap(path, palette);
    bitmaps_made += bitmap != nullptr;
    return bitmap;
}

void __wrap_destroy_bitmap(BITMAP *bitmap)
{
    bitmaps_destroyed += bitmap != nullptr;
    __real_destroy_bitmap(bitmap);
}
}

static long live_bitmaps()
{
    return bitmaps_made - bitmaps_destroyed;
}

#if !defined(VELKOR_LEAK_CHECKER)
// Heap in use, the blocks the allocator maps on their own (a background, at
// first) included.
static size_t heap_in_use()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif

static long maps_to_soak()
{
    const char *setting = getenv("VELKOR_SOAK_MAPS");
    long maps = setting ? atol(setting) : 20000;
    return maps > 0 ? maps : 20000;
}

// ---- maps and scrambles --------------------------------------------------------

// Every 20th map reads its theme's pictures again (a background costs some
// 13 ms to read; reading it for every map would take minutes). Every 1000th
// map is drawn and animated on a full 1024 x 768 screen; the others on a
// 16 x 16 screen, to which the library clips every drawing call of the game:
// the same code runs with the same arguments, but few pixels are copied.
const long RELOAD_EVERY = 20;
const long FULL_SCREEN_EVERY = 1000;
const int SMALL_SCREEN = 16;
const unsigned FIRST_SEED = 5000;

class Soak : public ::testing::Test {
protected:
    void SetUp() override
    {
        key[KEY_ESC] = key[KEY_F11] = key[KEY_R] = 0;
        mouse_b = 0;
        help_mode = 0;
    }

    void TearDown() override
    {
        destroy_memory_game_bitmaps();
        use_memory_screen(1024, 768);
    }

    // The game's start-up bitmaps on a memory screen of w x h, and a real tile set.
    void use_screen(int w, int h)
    {
        destroy_memory_game_bitmaps();
        use_memory_screen(w, h);
        ASSERT_EQ(create_memory_game_bitmaps(), 1);
        ASSERT_EQ(read_tile_set(), nullptr) << theme_folder(theme);
    }
};

struct code_census {
    int count[TILE_CODES] = {};
    explicit code_census(bool)
    {
        for (int x = 0; x < BOARD_COLS; x++)
            for (int y = 0; y < BOARD_ROWS; y++)
                if (board[x][y] >= 0 && board[x][y] < TILE_CODES)
                    count[board[x][y]]++;
    }
    bool operator==(const code_census &other) const { return memcmp(count, other.count, sizeof count) == 0; }
};

TEST_F(Soak, ThousandsOfMapsAndScramblesLeaveNothingBehind)
{
    const long maps = maps_to_soak();
    long live_after_first = -1;
#if !defined(VELKOR_LEAK_CHECKER)
    size_t heap_after_first = 0;
#endif
    bool small_screen = false;
    long full_size_maps = 0;
    for (long i = 0; i < maps; i++) {
        const bool full = i % FULL_SCREEN_EVERY == 0;
        theme = (int)(i / RELOAD_EVERY % 3);
        if (full) {
            ASSERT_NO_FATAL_FAILURE(use_screen(1024, 768));
            small_screen = false;
            full_size_maps++;
        } else if (!small_screen) {
            ASSERT_NO_FATAL_FAILURE(use_screen(SMALL_SCREEN, SMALL_SCREEN));
            small_screen = true;
        } else if (i % RELOAD_EVERY == 0) {
            ASSERT_EQ(read_tile_set(), nullptr) << theme_folder(theme);
        }
        level = (int)(i % (MAX_LEVEL + 1));
        srand(FIRST_SEED + (unsigned)i);
        generate_map();
        ASSERT_EQ(check_network(), 1) << "map " << i << " was not built solved";
        const code_census built(true);
        const int gx = generator_x, gy = generator_y;
        scramble_for_level(level);

        // The scramble only exchanges cells: the same pieces, the generator
        // where it was, and never a solved board handed to the player.
        ASSERT_TRUE(code_census(true) == built) << "map " << i;
        ASSERT_EQ(board[gx][gy], TILE_GENERATOR) << "map " << i;
        ASSERT_EQ(check_network(), 0) << "map " << i << " left solved";

        if (i == 0) {
            // The same state as at the end: small screen, the "cpu" theme.
            ASSERT_NO_FATAL_FAILURE(use_screen(SMALL_SCREEN, SMALL_SCREEN));
            small_screen = true;
            live_after_first = live_bitmaps();
#if !defined(VELKOR_LEAK_CHECKER)
            heap_after_first = heap_in_use();
#endif
        }
    }
    theme = 0;
    ASSERT_NO_FATAL_FAILURE(use_screen(SMALL_SCREEN, SMALL_SCREEN));
    // The screen, the back buffer, the two cursor bitmaps and the fifteen of
    // the "cpu" tile set: the same bitmaps as after the first map, none more.
    EXPECT_EQ(live_bitmaps(), live_after_first);
    EXPECT_EQ(live_after_first, 1 + 3 + 15);
#if !defined(VELKOR_LEAK_CHECKER)
    // A tile set lost on each reload would be megabytes; allow the allocator
    // a little slack of its own.
    EXPECT_LT(heap_in_use(), heap_after_first + 256 * 1024)
        << "heap after the first map " << heap_after_first << ", after " << maps << " maps " << heap_in_use();
#else
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak checker found lost memory";
#endif
    printf("[ soak ] %ld maps scrambled (%ld on the full screen), %ld tile-set reads, %ld live bitmaps after the "
           "first and the last map\n",
           maps, full_size_maps, maps / RELOAD_EVERY + full_size_maps, live_bitmaps());
}

// ---- damaged themes, read again and again ----------------------------------------

// Every way of damaging a picture, each making read_tile_set refuse the theme
// (a background the reader cannot use is ignored, so it is damaged by size).
struct damage {
    const char *what;
    const char *file;
    std::string bytes;  // written in place of the file; "\x01dir" makes a directory
};

TEST_F(Soak, RefusedThemesReadOverAndOverLoseNoBitmap)
{
    fs::path home = fs::current_path();
    fs::path scratch = fs::temp_directory_path() / ("velkor-soak-theme-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    // The pieces of "dino" (which has no background, so a refusal is quick)
    // stand in the folder of theme 0; theme 1 is the real "dino".
    fs::copy(home / "dino", scratch / "cpu");
    fs::copy(home / "dino", scratch / "dino");
    fs::current_path(scratch);
    theme = 0;

    const damage damages[] = {
        {"text", "three-way.bmp", "no picture here"},
        {"an empty file", "corner.bmp", ""},
        {"a cut header", "node.bmp", bmp_file(64, 64, 24).substr(0, 30)},
        {"a huge size", "straight.bmp", bmp_file(0x7fffffff, 0x7fffffff, 24)},
        {"another size", "generator.bmp", bmp_file(32, 32, 24, [](int, int) { return colour{0x40, 0x40, 0x40}; })},
        {"a directory", "four-way.bmp", "\x01dir"},
        {"a background of another size", "background.bmp", bmp_file(800, 600, 24)},
        {"the last piece missing", "three-way.bmp", "\x02missing"},
    };
    const int rounds = 200;
    long live_before = live_bitmaps();
    for (const damage &d : damages) {
        SCOPED_TRACE(d.what);
        fs::path file = scratch / "cpu" / d.file;
        bool existed = fs::exists(file);
        if (existed)
            fs::rename(file, scratch / "aside");
        if (d.bytes == "\x01dir")
            fs::create_directory(file);
        else if (d.bytes != "\x02missing")
            std::ofstream(file, std::ios::binary) << d.bytes;
        for (int i = 0; i < rounds; i++) {
            const char *failure = read_tile_set();
            ASSERT_NE(failure, nullptr);
            ASSERT_NE(std::string(failure).find(std::string("cpu/") + d.file), std::string::npos) << failure;
            // Alternating with a good theme: the refusal must also release
            // whatever the last good read left.
            theme = 1;
            ASSERT_EQ(read_tile_set(), nullptr);
            theme = 0;
        }
        fs::remove_all(file);
        if (existed)
            fs::rename(scratch / "aside", file);
    }
    release_tile_set();
    EXPECT_EQ(live_bitmaps(), live_before);
    fs::current_path(home);
    fs::remove_all(scratch);
}
