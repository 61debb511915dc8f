/*
 * Loads the game's themes through read_tile_set and checks what it leaves in the globals
 * tile_images and background_image. A test sets the global theme, calls read_tile_set, which
 * returns null on success or a text saying what failed, and then inspects the pictures. TileSet
 * tests use the real theme folders, found relative to the working directory. DamagedTheme tests
 * work on a scratch copy of one theme and make that the working directory, so files can be spoilt
 * without touching the real ones. The run-length helpers build coded pictures byte by byte, both
 * sound and broken.
 */
#include <allegro.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "bmp_file.h"
#include "board/board.h"
#include "gfx/tileset.h"
#include "headless/headless.h"
#include "in_process.h"

namespace fs = std::filesystem;

static const char *PIECE_FILES[] = {"grass.bmp", "generator.bmp", "node.bmp", "straight.bmp",
                                    "four-way.bmp", "corner.bmp", "three-way.bmp"};

// The tests write to the global theme and load pictures into globals, so the reset runs both
// before and after each test.
class TileSet : public ::testing::Test {
protected:
    void SetUp() override { reset_headless_game(); }
    void TearDown() override { reset_headless_game(); }
};

// False when the file does not load or the picture is null, so a missing handle fails the
// expectation instead of being passed to bitmaps_equal. Only the bitmap loaded here is destroyed;
// the picture passed in still belongs to the tile set.
static bool same_picture_as_file(BITMAP *picture, const std::string &path)
{
    BITMAP *file = load_bitmap(path.c_str(), nullptr);
    bool same = file && picture && bitmaps_equal(picture, file);
    if (file)
        destroy_bitmap(file);
    return same;
}

TEST_F(TileSet, EachThemeNumberLoadsItsFolderAndOthersFallBackToEarth)
{
    // Numbers 0 to 2 pick their own folder. The value just past the end, a negative one and a far
    // one must all land on the last folder.
    struct { int theme; const char *folder; } cases[] = {
        {0, THEME_FOLDERS[0]}, {1, THEME_FOLDERS[1]}, {2, THEME_FOLDERS[2]},
        {3, THEME_FOLDERS[2]}, {-1, THEME_FOLDERS[2]}, {1000, THEME_FOLDERS[2]},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.theme);
        theme = c.theme;
        ASSERT_EQ(read_tile_set(), nullptr);
        std::string folder = c.folder;
        EXPECT_TRUE(same_picture_as_file(tile_images[TILE_GENERATOR], folder + "/generator.bmp"));
        EXPECT_TRUE(same_picture_as_file(tile_images[TILE_NODE], folder + "/node.bmp"));
        EXPECT_TRUE(same_picture_as_file(tile_images[TILE_STRAIGHT_EW], folder + "/straight.bmp"));
        EXPECT_TRUE(same_picture_as_file(tile_images[TILE_CROSS], folder + "/four-way.bmp"));
        EXPECT_TRUE(same_picture_as_file(tile_images[TILE_CORNER_SW], folder + "/corner.bmp"));
        EXPECT_TRUE(same_picture_as_file(tile_images[TILE_TEE_NSW], folder + "/three-way.bmp"));
        // Whether a background is expected is read from the disk, so a theme with none must leave
        // the handle null, also when the theme loaded before it had one.
        EXPECT_EQ(background_image != nullptr, fs::exists(folder + "/background.bmp"));
    }
}

TEST_F(TileSet, ThemesUseBothKindsOfFloor)
{
    // Two themes lay a whole-board background, one lays grass under every cell.
    EXPECT_TRUE(fs::exists("cpu/background.bmp"));
    EXPECT_FALSE(fs::exists("dino/background.bmp"));
    EXPECT_TRUE(fs::exists("earth/background.bmp"));
    for (int t = 0; t < 3; t++) {
        theme = t;
        ASSERT_EQ(read_tile_set(), nullptr);
        for (int code = 0; code < TILE_CODES; code++) {
            ASSERT_NE(tile_images[code], nullptr) << code;
            // The ASSERT above ends the test on a null handle, which these lines would otherwise
            // dereference. The empty cell's picture is included, so grass must load even in the
            // themes that have a background.
            EXPECT_EQ(tile_images[code]->w, 64);
            EXPECT_EQ(tile_images[code]->h, 64);
            EXPECT_EQ(bitmap_color_depth(tile_images[code]), 16);
        }
        if (background_image) {
            // The size of a grid of 16 by 11 pictures of 64 pixels: 16 * 64 = 1024 and 11 * 64 =
            // 704.
            EXPECT_EQ(background_image->w, 1024);
            EXPECT_EQ(background_image->h, 704);
        }
    }
}

// Along the middle of every edge a piece is drawn where its code opens and
// shows the floor (magenta) where it is closed, so pieces that connect on the
// board also meet on the screen. Checked on the outermost pixel row or column.
TEST_F(TileSet, EveryPiecePictureOpensWhereItsCodeOpens)
{
    // Made after the graphics set-up and compared with raw getpixel values, so it has to be the
    // colour value for the depth the pictures are held in.
    const int mask = makecol(255, 0, 255);
    for (int t = 0; t < 3; t++) {
        theme = t;
        ASSERT_EQ(read_tile_set(), nullptr);
        for (int code = TILE_GENERATOR; code <= TILE_CROSS; code++) {
            BITMAP *p = tile_images[code];
            // The eight pixels centred on a 64-pixel edge, four on each side of the middle line
            // between 31 and 32.
            for (int i = 28; i <= 35; i++) {
                SCOPED_TRACE(::testing::Message() << theme_folder(t) << " code " << code << " offset " << i);
                // The comparison works both ways: an open side showing floor fails, and so does a
                // closed side with something drawn on it.
                EXPECT_EQ(getpixel(p, i, 0) != mask, opens_north(code));
                EXPECT_EQ(getpixel(p, 63, i) != mask, opens_east(code));
                EXPECT_EQ(getpixel(p, i, 63) != mask, opens_south(code));
                EXPECT_EQ(getpixel(p, 0, i) != mask, opens_west(code));
            }
        }
    }
}

TEST_F(TileSet, GrassIsAnOpaqueFloor)
{
    // Magenta is the colour that sprite drawing skips, so a single such pixel would be a hole in
    // the floor. ASSERT stops at the first one rather than reporting up to 4096 per theme.
    const int mask = makecol(255, 0, 255);
    for (int t = 0; t < 3; t++) {
        theme = t;
        ASSERT_EQ(read_tile_set(), nullptr);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                ASSERT_NE(getpixel(tile_images[TILE_EMPTY], x, y), mask) << theme_folder(t) << " " << x << "," << y;
    }
}

// Where the source pixel (sx, sy) lands when a 64x64 picture is turned.
enum turn { CLOCKWISE, HALF, ANTICLOCKWISE };
// Works backwards from the turned picture: given a position there, it returns the source pixel
// that belongs at it. For CLOCKWISE, the top right corner (63, 0) reads source (0, 63 - 63) = (0,
// 0), so the source's top left corner has moved to the top right.
static int turned_pixel(BITMAP *source, turn how, int x, int y)
{
    switch (how) {
    case CLOCKWISE: return getpixel(source, y, 63 - x);
    case HALF: return getpixel(source, 63 - x, 63 - y);
    default: return getpixel(source, 63 - y, x);
    }
}

TEST_F(TileSet, TurnedVariantsAreTheirSourcesTurnedExactly)
{
    // The letters name the open sides, and a turn moves them along. Turning SW clockwise takes
    // south to west and west to north, which gives NW; turning NSW by half gives NES.
    struct { int code, source; turn how; } variants[] = {
        {TILE_STRAIGHT_NS, TILE_STRAIGHT_EW, CLOCKWISE},
        {TILE_CORNER_NW, TILE_CORNER_SW, CLOCKWISE},
        {TILE_CORNER_NE, TILE_CORNER_SW, HALF},
        {TILE_CORNER_SE, TILE_CORNER_SW, ANTICLOCKWISE},
        {TILE_TEE_NEW, TILE_TEE_NSW, CLOCKWISE},
        {TILE_TEE_NES, TILE_TEE_NSW, HALF},
        {TILE_TEE_ESW, TILE_TEE_NSW, ANTICLOCKWISE},
    };
    theme = 1;
    ASSERT_EQ(read_tile_set(), nullptr);
    for (auto v : variants)
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                ASSERT_EQ(getpixel(tile_images[v.code], x, y), turned_pixel(tile_images[v.source], v.how, x, y))
                    << "code " << v.code << " at " << x << "," << y;
}

#if !defined(__SANITIZE_ADDRESS__)
// Heap in use, large blocks the allocator maps on their own included (the
// background is one of those, at first).
static size_t heap_in_use()
{
    // Both counters are needed because a block can change sides. Once a mapped block is freed,
    // glibc raises the size from which it maps blocks, so a later background may come from the
    // ordinary heap instead.
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Under the sanitizers the leak checker watches the same thing at exit.
TEST_F(TileSet, LoadingAgainReleasesThePreviousSet)
{
    theme = 0;
    ASSERT_EQ(read_tile_set(), nullptr);
    // The baseline is taken with theme 0 loaded, and theme 0 is loaded again before the final
    // reading. Themes differ in what they hold, so comparing two different ones would show a
    // difference without any loss.
    size_t in_use = heap_in_use();
    // Thirty loads go through each theme ten times, so sets with and without a background replace
    // one another.
    for (int i = 0; i < 30; i++) {
        theme = i % 3;
        ASSERT_EQ(read_tile_set(), nullptr);
    }
    theme = 0;
    ASSERT_EQ(read_tile_set(), nullptr);
    // One lost set would be at least fourteen 8 KiB pictures.
    EXPECT_LT(heap_in_use(), in_use + 64 * 64 * 2);
}
#endif

TEST_F(TileSet, ReleaseClearsEveryHandle)
{
    // Theme 0 has a background, so the null check on background_image looks at a handle that was
    // really set.
    theme = 0;
    ASSERT_EQ(read_tile_set(), nullptr);
    release_tile_set();
    EXPECT_EQ(background_image, nullptr);
    for (BITMAP *picture : tile_images)
        EXPECT_EQ(picture, nullptr);
}

// A copy of the "cpu" theme in a scratch folder, which each case then damages.
class DamagedTheme : public TileSet {
protected:
    // Taken when the fixture object is built, before SetUp changes directory. It is both the
    // source of the copies and the place TearDown returns to.
    fs::path home = fs::current_path();
    fs::path scratch;

    void SetUp() override
    {
        TileSet::SetUp();
        // The process number keeps test processes running at the same time out of each other's
        // folder. Anything left under the same name is removed first, as copy_file fails on an
        // existing target.
        scratch = fs::temp_directory_path() / ("velkor-theme-" + std::to_string(getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "cpu");
        for (const char *name : PIECE_FILES)
            fs::copy_file(home / "cpu" / name, scratch / "cpu" / name);
        fs::copy_file(home / "cpu" / "background.bmp", scratch / "cpu" / "background.bmp");
        // The theme folders are relative paths, so from here on read_tile_set finds the scratch
        // "cpu" folder, which is the one theme 0 names.
        fs::current_path(scratch);
        theme = 0;
    }

    void TearDown() override
    {
        // Leave the scratch folder before deleting it; later tests need the old working directory
        // to find the real themes.
        fs::current_path(home);
        fs::remove_all(scratch);
        TileSet::TearDown();
    }

    // Puts a plain picture of the given size in place of a theme file. The name must end in .bmp,
    // since save_bitmap picks the format by the extension. The colour is not the mask colour, so
    // only the size can be at fault.
    void write_picture(const char *name, int w, int h)
    {
        BITMAP *picture = create_bitmap(w, h);
        clear_to_color(picture, makecol(10, 120, 10));
        save_bitmap((scratch / "cpu" / name).c_str(), picture, nullptr);
        destroy_bitmap(picture);
    }

    // Expects the load to fail with a message containing the given words, which may be just a part
    // of it. It also checks that nothing half loaded remains: after a refusal every handle is
    // null, even if a full set was loaded before.
    void expect_refused(const char *words)
    {
        const char *failure = read_tile_set();
        // Ends only this helper, not the calling test, and keeps a null pointer out of the
        // std::string below.
        ASSERT_NE(failure, nullptr);
        EXPECT_NE(std::string(failure).find(words), std::string::npos) << failure;
        EXPECT_EQ(background_image, nullptr);
        for (BITMAP *picture : tile_images)
            EXPECT_EQ(picture, nullptr);
    }
};

TEST_F(DamagedTheme, EveryMissingPiecePictureIsNamed)
{
    // One file at a time is moved aside and put back, so each message can only be about the file
    // named. Grass is left out because the background is present and grass is then not required.
    for (const char *name : PIECE_FILES) {
        if (std::string(name) == "grass.bmp")
            continue;
        SCOPED_TRACE(name);
        fs::rename(scratch / "cpu" / name, scratch / "cpu" / "aside");
        expect_refused((std::string("cpu/") + name + ": the file is missing").c_str());
        fs::rename(scratch / "cpu" / "aside", scratch / "cpu" / name);
    }
    // With everything back in place the set loads, so earlier refusals do not stand in the way of
    // a later load.
    EXPECT_EQ(read_tile_set(), nullptr);
}

TEST_F(DamagedTheme, GrassIsNeededOnlyWithoutABackground)
{
    // First grass is missing while the background is there, which is accepted. Then the background
    // goes too, and the same missing file becomes an error.
    fs::remove(scratch / "cpu" / "grass.bmp");
    EXPECT_EQ(read_tile_set(), nullptr);
    EXPECT_NE(background_image, nullptr);
    fs::remove(scratch / "cpu" / "background.bmp");
    expect_refused("cpu/grass.bmp");
}

TEST_F(DamagedTheme, NoBackgroundMeansGrassFloorAndNoComplaint)
{
    fs::remove(scratch / "cpu" / "background.bmp");
    EXPECT_EQ(read_tile_set(), nullptr);
    EXPECT_EQ(background_image, nullptr);
    EXPECT_NE(tile_images[TILE_EMPTY], nullptr);
}

// Grass is drawn only in a theme without a background, so only there is a
// grass picture of the wrong size refused.
TEST_F(DamagedTheme, PicturesOfTheWrongSizeAreRefused)
{
    // The 64 x 63 grass is a single row short, so the size has to match exactly. That row runs
    // without a background, because under one the grass would be passed over.
    struct { const char *name; int w, h; bool with_background; const char *words; } cases[] = {
        {"node.bmp", 32, 32, true, "cpu/node.bmp: it is 32 x 32 pixels, not 64 x 64"},
        {"corner.bmp", 128, 128, true, "cpu/corner.bmp: it is 128 x 128"},
        {"grass.bmp", 64, 63, false, "cpu/grass.bmp: it is 64 x 63 pixels, not 64 x 64"},
        {"background.bmp", 800, 600, true, "cpu/background.bmp: it is 800 x 600 pixels, not 1024 x 704"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // Saved before anything else, because the background may be removed or overwritten below.
        // Each turn must leave the folder as it found it, with both spare files gone, or the next
        // copy_file would fail.
        fs::copy_file(scratch / "cpu" / "background.bmp", scratch / "cpu" / "background.aside");
        if (!c.with_background)
            fs::remove(scratch / "cpu" / "background.bmp");
        fs::copy_file(scratch / "cpu" / c.name, scratch / "cpu" / "aside");
        write_picture(c.name, c.w, c.h);
        expect_refused(c.words);
        fs::remove(scratch / "cpu" / c.name);
        fs::rename(scratch / "cpu" / "aside", scratch / "cpu" / c.name);
        // Restores a removed background. In the background's own row the file was already put back
        // one line earlier, and the rename simply replaces it with an identical copy.
        fs::rename(scratch / "cpu" / "background.aside", scratch / "cpu" / "background.bmp");
    }
}

// Under a background the grass is never drawn: one of the wrong size is
// passed over like a missing one, and the rest of the set is loaded.
TEST_F(DamagedTheme, GrassOfTheWrongSizeUnderABackgroundIsPassedOver)
{
    write_picture("grass.bmp", 64, 63);
    EXPECT_EQ(read_tile_set(), nullptr);
    EXPECT_NE(background_image, nullptr);
    // A successful load can therefore leave the floor picture null; code that draws it has to go
    // by background_image first.
    EXPECT_EQ(tile_images[TILE_EMPTY], nullptr);
    for (int code = TILE_GENERATOR; code < TILE_CODES; code++)
        EXPECT_NE(tile_images[code], nullptr) << "code " << code;
}

static colour grey(int, int)
{
    return {0x60, 0x60, 0x60};
}

// Run-length codes of a BMP picture, rows from the bottom: a run of `count`
// pixels of palette colour `index`, pixels given one by one (8 bits each,
// padded to a word), a jump right and up, the end of a row and of the picture.
static std::string run(int count, int index)
{
    // The count must be 1 to 255, as a zero first byte announces an escape code. In a 4-bit
    // picture the index byte holds two colours used in turn, so 0x11 gives a run of colour 1
    // alone.
    return {(char)count, (char)index};
}

static std::string one_by_one(const std::string &pixels)
{
    // Takes 3 to 255 pixels: after the zero, the values 0, 1 and 2 mean end of row, end of picture
    // and jump. "\3\3\3" becomes 0, 3, 3, 3, 3 and a padding zero, six bytes in all.
    std::string codes = std::string(1, '\0') + (char)pixels.size() + pixels;
    return pixels.size() % 2 ? codes + '\0' : codes;
}

static std::string jump(int right, int up)
{
    // The length is passed because the literal starts with a zero byte; without it the string
    // would come out empty. The two END constants need it for the same reason.
    return std::string("\0\2", 2) + (char)right + (char)up;
}

static const std::string END_OF_ROW("\0\0", 2);
static const std::string END_OF_PICTURE("\0\1", 2);

// The palette colours of the test files (3-3-2: red in the top bits).
static const int RED = 0xe0, BLUE = 0x03;

static std::string rows_of(int rows, const std::string &row)
{
    std::string codes;
    for (int i = 0; i < rows; i++)
        codes += row + END_OF_ROW;
    return codes;
}

// The bottom half red runs, the top half blue given partly pixel by pixel,
// and the top row a short run and a jump to its end.
static std::string sound_coded_picture()
{
    // Fills 64 rows of 64 pixels: 32 red rows, 31 blue rows of 3 + 61 pixels, and a top row of 8
    // blue pixels plus a jump of 56. The last row needs no end-of-row code, since the end of the
    // picture follows.
    return rows_of(32, run(64, RED)) + rows_of(31, one_by_one("\3\3\3") + run(61, BLUE)) + run(8, BLUE) +
           jump(56, 0) + END_OF_PICTURE;
}

static bool reddish(BITMAP *picture, int x, int y)
{
    // The limits are loose because a channel loses its low bits on the way to 16-bit colour.
    int c = getpixel(picture, x, y);
    return getr(c) > 200 && getg(c) < 50 && getb(c) < 50;
}

static bool bluish(BITMAP *picture, int x, int y)
{
    int c = getpixel(picture, x, y);
    return getb(c) > 200 && getr(c) < 50 && getg(c) < 50;
}

TEST_F(DamagedTheme, SoundRunLengthCodedPicturesAreRead)
{
    std::ofstream(scratch / "cpu" / "node.bmp", std::ios::binary) << bmp_rle_file(64, 64, 8, sound_coded_picture());
    // 63 rows of colour 1, then a top row of four single pixels packed in two bytes and a run of
    // 60. No end-of-picture code follows, and the file is still expected to load, since all 64
    // rows are given.
    std::string four_bit_codes = rows_of(63, run(64, 0x11)) + std::string("\0\4\x12\x21", 4) + run(60, 0x22) +
                                 END_OF_ROW;
    std::ofstream(scratch / "cpu" / "corner.bmp", std::ios::binary) << bmp_rle_file(64, 64, 4, four_bit_codes);
    const char *failure = read_tile_set();
    ASSERT_EQ(failure, nullptr) << failure;
    BITMAP *node = tile_images[TILE_NODE];
    // Rows are stored from the bottom, so the red rows written first are y 63 down to 32, the blue
    // ones y 31 down to 1, and the short row is y 0. There x 7 is the last pixel of the run and x
    // 8 the first one jumped over.
    EXPECT_TRUE(reddish(node, 0, 63));
    EXPECT_TRUE(reddish(node, 63, 32));
    EXPECT_TRUE(bluish(node, 0, 31));
    EXPECT_TRUE(bluish(node, 63, 1));
    EXPECT_TRUE(bluish(node, 7, 0));
    EXPECT_EQ(getpixel(node, 8, 0), makecol(0, 0, 0)) << "a pixel jumped over keeps the cleared colour";
    EXPECT_NE(tile_images[TILE_CORNER_SW], nullptr);
}

TEST_F(DamagedTheme, DamagedPieceFilesAreRefusedOrReadSafely)
{
    std::string far_pixels = bmp_file(64, 64, 24, grey);
    // Bytes 10 to 13 of a BMP file say where the pixels begin; the rest of the file stays sound.
    far_pixels.replace(10, 4, "\xf0\xff\xff\x7f", 4);
    // Twenty good rows come first, so the damage is met in the middle of decoding. The codes after
    // them overstep a limit of 64: a jump up of 100 from row 20, 60 + 10 or 60 + 6 pixels in a
    // row, or 200 pixels packed in 100 bytes.
    const std::string rows = rows_of(20, run(64, RED));
    struct damage_case {
        const char *name;
        std::string bytes;
        const char *refusal;  // null: the picture loads and the game runs
    } cases[] = {
        {"text", "not a picture", "cpu/node.bmp: it cannot be read as a BMP picture"},
        {"an empty file", "", "cannot be read as a BMP picture"},
        {"a header cut short", bmp_file(64, 64, 24, grey).substr(0, 20), "cannot be read as a BMP picture"},
        {"a header claiming a huge size", bmp_file(0x7fffffff, 0x7fffffff, 24),
         "it is 2147483647 x 2147483647 pixels, not 64 x 64"},
        {"a negative size", bmp_file(-64, 64, 24), "it is -64 x 64 pixels"},
        {"a top-down picture", bmp_file(64, -64, 24, grey), "it is 64 x -64 pixels"},
        {"a version 5 header", bmp_file(64, 64, 24, grey, 124), "cannot be read as a BMP picture"},
        {"a header with no pixels after it", bmp_file(64, 64, 24), nullptr},
        {"a 24-bit picture", bmp_file(64, 64, 24, grey), nullptr},
        {"an 8-bit picture with a palette", bmp_file(64, 64, 8, grey), nullptr},
        {"a 32-bit picture", bmp_file(64, 64, 32, grey), nullptr},
        {"a 16-bit picture of 5-6-5 bit fields", bmp_565_file(64, 64, [](int x, int y) { return x * 1000 + y; }),
         nullptr},
        {"16-bit bit fields the library does not know",
         bmp_565_file(64, 64, [](int x, int) { return x; }, {0x0F00, 0x00F0, 0x000F}),
         "cpu/node.bmp: it cannot be read as a BMP picture"},
        {"16-bit bit fields with no pixels after them", bmp_565_file(64, 64, nullptr), nullptr},
        {"pixels said to start two thousand million bytes in", far_pixels, "cannot be read as a BMP picture"},
        {"a coded run past the end of a row", bmp_rle_file(64, 64, 8, rows + run(255, RED)),
         "cannot be read as a BMP picture"},
        {"a coded jump off the top", bmp_rle_file(64, 64, 8, rows + jump(0, 100) + run(1, RED)),
         "cannot be read as a BMP picture"},
        {"a coded jump past the end of a row", bmp_rle_file(64, 64, 8, rows + jump(60, 0) + run(10, RED)),
         "cannot be read as a BMP picture"},
        {"pixels given one by one past the end of a row",
         bmp_rle_file(64, 64, 8, rows + run(60, RED) + one_by_one("\1\2\3\4\5\6")),
         "cannot be read as a BMP picture"},
        {"4-bit pixels given one by one past the end of a row",
         bmp_rle_file(64, 64, 4, rows + std::string("\0\xc8", 2) + std::string(100, '\x12')),
         "cannot be read as a BMP picture"},
        {"a coded picture cut short", bmp_rle_file(64, 64, 8, rows), "cannot be read as a BMP picture"},
        {"run-length codes in a 24-bit picture", bmp_rle_file(64, 64, 24, sound_coded_picture()),
         "cannot be read as a BMP picture"},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before read_tile_set opens it.
        std::ofstream(scratch / "cpu" / "node.bmp", std::ios::binary) << c.bytes;
        if (c.refusal) {
            expect_refused(c.refusal);
        } else {
            // Only size and depth are checked for files that load, since some of them have no
            // pixel data to compare with.
            ASSERT_EQ(read_tile_set(), nullptr);
            EXPECT_EQ(tile_images[TILE_NODE]->w, 64);
            EXPECT_EQ(bitmap_color_depth(tile_images[TILE_NODE]), 16);
        }
    }
}

// A background in fewer bits than 24 gives the 16-bit screen the same pixels
// as the 24-bit picture it stands for: a palette's colours each land on the
// 16-bit value of the colour (the library keeps a palette at 6 bits a
// channel, which still holds the 5 and 6 bits the screen keeps), and 5-6-5
// pixels land as they are.
static colour palette_colour(int i)
{
    // The multipliers are odd, so each channel takes all 256 values once over the palette and no
    // two entries are alike. Entry 2 is 74, 182 and 309 & 255 = 53.
    return {i * 37 & 255, i * 91 & 255, (i * 151 + 7) & 255};
}

static uint16_t word_at(int x, int y)
{
    // Scatters the 16-bit values over the picture while depending on x and y alone, so the file
    // writer and the expected value agree. The product wraps modulo 2^32, and its upper half is
    // kept.
    return (uint16_t)((uint32_t)(x * 131 + y * 1031) * 2654435761u >> 16);
}

TEST_F(DamagedTheme, BackgroundsInFewerBitsGiveTheScreenTheirExactColours)
{
    std::vector<colour> palette;
    for (int i = 0; i < 256; i++)
        palette.push_back(palette_colour(i));
    // The step of 7 shares no factor with 256, so any 256 neighbouring pixels in a row use every
    // palette entry once.
    auto index_at = [](int x, int y) { return (x * 7 + y * 13) & 255; };
    struct form_case {
        const char *name;
        std::string bytes;
        std::function<int(int x, int y)> expected;
    } cases[] = {
        {"8 bits with a palette of 256 colours", bmp_palette_file(BOARD_W, BOARD_H, palette, index_at),
         [&](int x, int y) {
             colour c = palette_colour(index_at(x, y));
             return makecol(c.r, c.g, c.b);
         }},
        {"8 bits with a palette of 68 colours",
         bmp_palette_file(BOARD_W, BOARD_H, std::vector<colour>(palette.begin(), palette.begin() + 68),
                          [](int x, int y) { return (x + y) % 68; }),
         [](int x, int y) {
             // The index is taken modulo 68 here and in the file, so it never points past the
             // shortened palette.
             colour c = palette_colour((x + y) % 68);
             return makecol(c.r, c.g, c.b);
         }},
        {"16 bits of 5-6-5 bit fields", bmp_565_file(BOARD_W, BOARD_H, word_at),
         [](int x, int y) {
             int w = word_at(x, y);
             // Widens each field to 8 bits with zeros below, so makecol at 5-6-5 drops only those
             // zeros. The word 0xFFFF becomes 248, 252, 248.
             return makecol((w >> 11) << 3, (w >> 5 & 63) << 2, (w & 31) << 3);
         }},
    };
    for (const form_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(scratch / "cpu" / "background.bmp", std::ios::binary) << c.bytes;
        ASSERT_EQ(read_tile_set(), nullptr);
        ASSERT_NE(background_image, nullptr);
        ASSERT_EQ(bitmap_color_depth(background_image), 16);
        // Differences are counted and reported once, as an expectation per pixel could print
        // hundreds of thousands of failures.
        int differing = 0;
        for (int y = 0; y < BOARD_H; y++)
            for (int x = 0; x < BOARD_W; x++)
                differing += getpixel(background_image, x, y) != c.expected(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(DamagedTheme, ADirectoryInPlaceOfAPictureIsRefused)
{
    fs::remove(scratch / "cpu" / "corner.bmp");
    // The path exists, so the message has to say that it cannot be read, not that the file is
    // missing.
    fs::create_directory(scratch / "cpu" / "corner.bmp");
    expect_refused("cpu/corner.bmp: it cannot be read as a BMP picture");
}

TEST_F(DamagedTheme, AnUnreadableBackgroundLeavesTheGrassFloor)
{
    // An unreadable background counts as no background, so the load succeeds with grass. One that
    // can be read but has the wrong size is refused instead.
    std::ofstream(scratch / "cpu" / "background.bmp", std::ios::binary) << "garbage";
    EXPECT_EQ(read_tile_set(), nullptr);
    EXPECT_EQ(background_image, nullptr);
    EXPECT_NE(tile_images[TILE_EMPTY], nullptr);
}
