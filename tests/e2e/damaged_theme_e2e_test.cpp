// The real game in its own Xvfb with a theme file damaged in each of the ways
// a player's disk can damage it: the game either runs, drawing what it could
// read, or stops with a message box naming the file and why; it never
// crashes or hangs.
#include "game_in_x.h"

#include <allegro.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bmp_file.h"
#include "read_file.h"

namespace fs = std::filesystem;

namespace {

// A colour as it comes out of an 8-bit file of 3-3-2 colours: the library
// keeps palettes at 6 bits a channel.
colour through_332_palette(colour c)
{
    auto six_bits = [](int v) { return (v >> 2) * 255 / 63; };
    return {six_bits((c.r >> 5) * 255 / 7), six_bits((c.g >> 5) * 255 / 7), six_bits((c.b >> 6) * 255 / 3)};
}

// The node picture every damaged theme gets in the cases that must run: the
// "cpu" node, so the ten nodes look alike whatever theme the game draws.
struct node_picture {
    BITMAP *picture = load_bitmap(VELKOR_ASSETS_DIR "/cpu/node.bmp", nullptr);
    ~node_picture() { destroy_bitmap(picture); }
    colour at(int x, int y) const
    {
        int c = getpixel(picture, x, y);
        return {getr24(c), getg24(c), getb24(c)};
    }
    static bool mask(colour c) { return c.r == 255 && c.g == 0 && c.b == 255; }
};

// Cells whose every non-transparent pixel shows the expected node.
int cells_showing_node(const screen_shot &shot, const std::function<colour(int, int)> &expected)
{
    int count = 0;
    for (int cy = 0; cy < BOARD_ROWS; cy++)
        for (int cx = 0; cx < BOARD_COLS; cx++) {
            bool same = true;
            for (int y = 0; y < CELL_SIZE && same; y += 2)
                for (int x = 0; x < CELL_SIZE && same; x += 2) {
                    colour c = expected(x, y);
                    if (!node_picture::mask(c))
                        same = shown_as(shot.at(cx * CELL_SIZE + x, cy * CELL_SIZE + y), c);
                }
            count += same;
        }
    return count;
}

// What a damage works with: the node picture, a seeded source of random
// bytes, the copied themes, and the program that starts the game.
struct damage_site {
    node_picture node;
    std::mt19937 random{1234};
    std::string themes;
    std::string program = VELKOR_BINARY;
};

// Writes `bytes` as the file.
void write_file(const fs::path &file, const std::string &bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// As many random bytes as the original file has: a picture's size, but not its content.
std::string random_bytes(damage_site &site, size_t size)
{
    std::string bytes(size, '\0');
    for (char &b : bytes)
        b = (char)(site.random() & 255);
    return bytes;
}

struct damage_case {
    const char *name;
    const char *file;
    const char *refusal;  // words of the message box; null when the game must run
    // Puts the damaged file where the original, whose bytes it is given, was.
    std::function<void(const fs::path &file, const std::string &original, damage_site &site)> damage;
    // What the running game must show, for a case that runs.
    std::function<void(const screen_shot &shown, damage_site &site)> check = nullptr;
};

// A square picture of `side` pixels, of no theme's.
std::string square_of(int side)
{
    return bmp_file(side, side, 24, [](int x, int y) { return colour{x * 2, y * 2, 128}; });
}

const damage_case DAMAGES[] = {
    {"Missing", "three-way.bmp", "the file is missing", [](auto &, auto &, auto &) {}},
    {"Empty", "generator.bmp", "it cannot be read as a BMP picture",
     [](const fs::path &file, auto &, auto &) { write_file(file, ""); }},
    {"HeaderCutShort", "corner.bmp", "it cannot be read as a BMP picture",
     [](const fs::path &file, const std::string &original, auto &) { write_file(file, original.substr(0, 20)); }},
    {"PixelsCutInHalf", "straight.bmp", nullptr,
     [](const fs::path &file, const std::string &original, auto &) {
         write_file(file, original.substr(0, original.size() / 2));
     }},
    {"ADirectory", "node.bmp", "it cannot be read as a BMP picture",
     [](const fs::path &file, auto &, auto &) { fs::create_directory(file); }},
    {"Unreadable", "four-way.bmp", "it cannot be read as a BMP picture",
     [](const fs::path &file, const std::string &original, damage_site &site) {
         write_file(file, original);
         chmod(file.c_str(), 0);
         // Root reads any file: the game then starts without the right to
         // pass over file permissions.
         if (geteuid() == 0)
             site.program = starter_script(site.themes, std::string("setpriv --bounding-set=-dac_override,"
                                                                    "-dac_read_search ") + VELKOR_BINARY);
     }},
    {"ThirtyTwoPixels", "node.bmp", "it is 32 x 32 pixels, not 64 x 64",
     [](const fs::path &file, auto &, auto &) { write_file(file, square_of(32)); }},
    {"HundredTwentyEightPixels", "corner.bmp", "it is 128 x 128 pixels, not 64 x 64",
     [](const fs::path &file, auto &, auto &) { write_file(file, square_of(128)); }},
    {"EightBitPalette", "node.bmp", nullptr,
     [](const fs::path &file, auto &, damage_site &site) {
         write_file(file, bmp_file(CELL_SIZE, CELL_SIZE, 8, [&](int x, int y) { return site.node.at(x, y); }));
     },
     [](const screen_shot &shown, damage_site &site) {
         EXPECT_EQ(cells_showing_node(shown, [&](int x, int y) { return through_332_palette(site.node.at(x, y)); }),
                   NODE_COUNT);
     }},
    {"ThirtyTwoBit", "node.bmp", nullptr,
     [](const fs::path &file, auto &, damage_site &site) {
         write_file(file, bmp_file(CELL_SIZE, CELL_SIZE, 32, [&](int x, int y) { return site.node.at(x, y); }));
     },
     [](const screen_shot &shown, damage_site &site) {
         EXPECT_EQ(cells_showing_node(shown, [&](int x, int y) { return site.node.at(x, y); }), NODE_COUNT);
     }},
    {"RandomBytes", "generator.bmp", "it cannot be read as a BMP picture",
     [](const fs::path &file, const std::string &original, damage_site &site) {
         write_file(file, random_bytes(site, original.size()));
     }},
    {"RandomBytesAsBackground", "background.bmp", nullptr,
     [](const fs::path &file, const std::string &original, damage_site &site) {
         write_file(file, random_bytes(site, original.size()));
     },
     [](const screen_shot &shown, damage_site &site) {
         // The background is ignored: the shown theme lays its grass under every cell.
         int grass_cells = 0;
         for (const char *folder : THEME_FOLDERS) {
             fs::remove(fs::path(site.themes) / folder / "background.bmp");
             grass_cells = std::max(grass_cells, theme_floor(site.themes + "/" + folder).bare_cells(shown));
         }
         EXPECT_GE(grass_cells, 40);
     }},
    {"BackgroundOfAnotherSize", "background.bmp", "it is 800 x 600 pixels, not 1024 x 704",
     [](const fs::path &file, auto &, auto &) {
         write_file(file, bmp_file(800, 600, 24, [](int x, int y) { return colour{x & 255, y & 255, 60}; }));
     }},
};

// The name alone, for test listings.
void PrintTo(const damage_case &c, std::ostream *out)
{
    *out << c.name << " " << c.file;
}

class DamagedThemeInX : public GameInX, public ::testing::WithParamInterface<damage_case> {
protected:
    // The case's file damaged in every theme of a copy of the themes.
    void damage_every_theme(damage_site &site)
    {
        const damage_case &c = GetParam();
        site.themes = scratch_folder("themes");
        fs::copy(VELKOR_ASSETS_DIR, site.themes, fs::copy_options::recursive);
        for (const char *folder : THEME_FOLDERS) {
            fs::path file = fs::path(site.themes) / folder / c.file;
            std::string original = read_file(file);
            fs::remove(file);
            c.damage(file, original, site);
        }
    }

    // A refused start: status 1 and a message box naming the file and why.
    void expect_refusal(game_run &game)
    {
        const damage_case &c = GetParam();
        EXPECT_EQ(game.wait_for_exit(START_LIMIT_S), 1) << game.error_output();
        std::string messages = game.messages();
        bool named = false;
        for (const char *folder : THEME_FOLDERS)
            named |= messages.find(std::string(folder) + "/" + c.file + ": " + c.refusal) != std::string::npos;
        EXPECT_TRUE(named) << "message box: " << messages << "\nstderr: " << game.error_output();
    }

    // A game that runs: a still board showing what the case asks, frames
    // coming, and ESC ending it with no message.
    void expect_play(game_run &game, damage_site &site)
    {
        const damage_case &c = GetParam();
        ASSERT_TRUE(first_frame_at_rest()) << game.error_output() << game.messages();
        ASSERT_TRUE(still_at_rest());
        screen_shot shown = shot();
        if (c.check)
            c.check(shown, site);
        if (HasFailure())
            keep_screen(shown, "still-board");
        EXPECT_TRUE(presents_frames(STEP_LIMIT_S));
        EXPECT_EQ(quit_with_escape(d(), game), 0);
        EXPECT_EQ(game.messages(), "");
    }
};

TEST_P(DamagedThemeInX, RunsOrStopsWithTheFileNamedNeverCrashesOrHangs)
{
    damage_site site;
    damage_every_theme(site);
    game_run game(x.display_name(), site.themes, site.program);
    if (GetParam().refusal)
        expect_refusal(game);
    else
        expect_play(game, site);
    fs::remove_all(site.themes);
}

INSTANTIATE_TEST_SUITE_P(EachDamage, DamagedThemeInX, ::testing::ValuesIn(DAMAGES),
                         [](const ::testing::TestParamInfo<damage_case> &info) { return info.param.name; });

}  // namespace
