// A libFuzzer target: every input becomes one picture file of a theme folder,
// which the game then reads with read_tile_set(), as every new map does.
//
// Input: the first byte picks the file (its value modulo 8: the seven pieces,
// then the background), the rest is the file's content. The seed corpus
// (scripts/fuzz builds it) holds the real pictures of the three themes, each
// behind the byte of its name.
//
// What must hold for every input, else the target aborts and the fuzzer keeps
// the input: no crash and no sanitizer report; either the set is complete (14
// pieces of 64 x 64 at 16 bits, a background of 1024 x 704 or none) and the
// board draws and a piece slides with it, or read_tile_set() refuses with a
// message naming the damaged file and holds no bitmap.
#include <allegro.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "board/board.h"
#include "gfx/render.h"
#include "gfx/tileset.h"
#include "headless/headless.h"
#include "motion/motion.h"
#include "read_file.h"

namespace fs = std::filesystem;

namespace {

const char *const FILES[] = {"grass.bmp",    "generator.bmp", "node.bmp",      "straight.bmp",
                             "four-way.bmp", "corner.bmp",    "three-way.bmp", "background.bmp"};
const int FILE_COUNT = 8;
// The fuzzed theme: "dino" has no background of its own, so a read is quick
// and the background slot starts absent.
const int FUZZED_THEME = 1;

fs::path scratch;
std::string originals[FILE_COUNT];  // the theme's own bytes; empty for a file it lacks

[[noreturn]] void fail(const char *what, const char *file, const char *detail = "")
{
    fprintf(stderr, "tile set fuzz: %s (fuzzed file %s) %s\n", what, file, detail);
    abort();
}

void write_all(const fs::path &path, const uint8_t *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), (std::streamsize)size);
}

void remove_scratch()
{
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

bool picture_ok(BITMAP *picture, int w, int h)
{
    return picture && picture->w == w && picture->h == h && bitmap_color_depth(picture) == 16;
}

// A board holding every tile code, drawn into the back buffer, and every
// piece slid a few points across the memory screen.
void draw_with_the_set()
{
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            board[x][y] = (x + y * BOARD_COLS) % TILE_CODES;
    draw_board();
    anim_pace = 1000;
    for (int code = 1; code < TILE_CODES; code++)
        slide_step(nullptr, 10 * code, 700, code);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!start_library_without_display())
        fail("the library did not start", "-");
    use_memory_screen(1024, 768);
    if (!create_memory_game_bitmaps())
        fail("no memory for the game's bitmaps", "-");
    scratch = fs::temp_directory_path() / ("velkor-fuzz-" + std::to_string(getpid()));
    remove_scratch();
    fs::create_directories(scratch);
    fs::copy(fs::path(VELKOR_ASSETS_DIR) / theme_folder(FUZZED_THEME), scratch / theme_folder(FUZZED_THEME));
    for (int i = 0; i < FILE_COUNT; i++) {
        fs::path path = scratch / theme_folder(FUZZED_THEME) / FILES[i];
        if (fs::exists(path))
            originals[i] = read_file(path);
    }
    // The game opens its themes relative to the working directory.
    if (chdir(scratch.c_str()) != 0)
        fail("cannot enter the scratch folder", "-");
    atexit(remove_scratch);
    theme = FUZZED_THEME;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int slot = data[0] % FILE_COUNT;
    const char *file = FILES[slot];
    const fs::path path = fs::path(theme_folder(FUZZED_THEME)) / file;
    write_all(path, data + 1, size - 1);

    theme = FUZZED_THEME;
    const char *failure = read_tile_set();
    if (failure) {
        if (!strstr(failure, path.c_str()))
            fail("the refusal does not name the damaged file", file, failure);
        if (background_image)
            fail("a refused set still holds a background", file);
        for (BITMAP *picture : tile_images)
            if (picture)
                fail("a refused set still holds a picture", file);
    } else {
        for (int code = 0; code < TILE_CODES; code++)
            if (!picture_ok(tile_images[code], 64, 64))
                fail("an accepted set has a missing or misshapen piece", file);
        if (background_image && !picture_ok(background_image, 1024, 704))
            fail("an accepted set has a misshapen background", file);
        draw_with_the_set();
    }
    release_tile_set();

    if (originals[slot].empty())
        fs::remove(path);
    else
        write_all(path, reinterpret_cast<const uint8_t *>(originals[slot].data()), originals[slot].size());
    return 0;
}
