// The real game in a real X server: what a player sees when it starts, the
// cursor, quitting, and every way it refuses to start.
#include <X11/keysym.h>
#include <allegro.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "game_in_x.h"
#include "gfx/tileset.h"
#include "screen_reading.h"
#include "x_session.h"

namespace fs = std::filesystem;

class RunningGame : public GameInX {};

TEST_F(RunningGame, FirstFrameShowsAThemedBoardWithStatusAndCredits)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
    // The cursor goes over the status strip, away from the board's cells, and
    // the scramble of the first map ends: the screen stands still.
    ASSERT_TRUE(wait_until_still(x.display(), 1000, 760));
    ASSERT_TRUE(wait_until(10, [&] { return cursor_at(screen_shot(x.display()), 1000, 760); }));
    screen_shot shot(x.display());

    // Most cells show one theme's bare floor; that theme's generator stands
    // on one cell and its nodes on ten.
    int shown = shown_theme(shot);
    ASSERT_GE(shown, 0);
    theme_floor pictures(theme_path(shown));
    EXPECT_GE(pictures.bare_cells(shot), 60);
    EXPECT_EQ(pictures.cells_showing(shot, pictures.generator), 1) << THEME_FOLDERS[shown];
    EXPECT_EQ(pictures.cells_showing(shot, pictures.node), 10) << THEME_FOLDERS[shown];
    if (HasFailure())
        keep_screen(shot, "first-frame");

    // Status lines in white from x = 170, nothing left of them.
    int white_left = 0, white_lines = 0;
    for (int y = 720; y < 738; y++)
        for (int x = 0; x < 1024; x++) {
            bool white = shown_as(shot.at(x, y), WHITE);
            white_left += white && x < 170;
            white_lines += white;
        }
    EXPECT_EQ(white_left, 0);
    EXPECT_GT(white_lines, 1000);

    // The credits in grey, centred on the screen.
    int first = 1024, last = -1;
    for (int y = 750; y < 758; y++)
        for (int x = 0; x < 1024; x++)
            if (shown_as(shot.at(x, y), colour{160, 160, 160})) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_GE(last, 0) << "no credits line";
    EXPECT_NEAR((first + last) / 2.0, 511.5, 8);
    EXPECT_EQ(quit_with_escape(x.display(), game), 0);
}

TEST_F(RunningGame, CursorFrameFollowsThePointer)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
    ASSERT_TRUE(point_at(x.display(), 300, 200));
    EXPECT_EQ(cursor_frame_pixels(screen_shot(x.display()), 300, 200), 256);
    ASSERT_TRUE(point_at(x.display(), 700, 500));
    screen_shot second(x.display());
    EXPECT_EQ(cursor_frame_pixels(second, 700, 500), 256);
    EXPECT_LT(cursor_frame_pixels(second, 300, 200), 200);
    EXPECT_EQ(quit_with_escape(x.display(), game), 0);
}

TEST_F(RunningGame, EscapeEndsTheGameWithStatusZero)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
    EXPECT_EQ(quit_with_escape(x.display(), game), 0) << game.error_output();
}

// ---- every way the game refuses to start ----------------------------------------

enum refusal_output { ON_STDERR, IN_MESSAGE_BOX };

struct refused_start {
    const char *name;
    int width, height, depth;  // the X server's screen; 0 wide: none started
    const char *display;       // DISPLAY when no server is started ("" unsets it)
    bool without_node_pictures;  // every theme's node.bmp removed from a copy
    refusal_output where;
    std::vector<std::string> any_of;  // one of these is said
};

void PrintTo(const refused_start &c, std::ostream *out)
{
    *out << c.name;
}

// `file` in every theme's folder: "cpu/node.bmp", ...
std::vector<std::string> in_every_theme(const std::string &file)
{
    std::vector<std::string> paths;
    for (const char *folder : THEME_FOLDERS)
        paths.push_back(std::string(folder) + "/" + file);
    return paths;
}

const refused_start REFUSED_STARTS[] = {
    {"WithoutDisplay", 0, 0, 0, "", false, ON_STDERR, {"velkor: cannot open a display"}},
    {"UnreachableDisplay", 0, 0, 0, ":4097", false, ON_STDERR, {"velkor: cannot open a display"}},
    {"SmallDesktop", 800, 600, 24, nullptr, false, IN_MESSAGE_BOX,
     {"800 x 600 is too low. Velkor Requires 1024x768 or greater."}},
    {"EightBitDisplay", 1024, 768, 8, nullptr, false, IN_MESSAGE_BOX,
     {"8-bit colour is too low. Velkor Requires 15-bit colour or greater."}},
    {"MissingPicture", 1024, 768, 24, nullptr, true, IN_MESSAGE_BOX, in_every_theme("node.bmp")},
};

class RefusedStart : public ::testing::TestWithParam<refused_start> {};

// The game ends with status 1 and says why: on stderr when it has no display
// to show a box on, else in the message box.
TEST_P(RefusedStart, TheGameSaysWhyAndEndsWithOne)
{
    const refused_start &c = GetParam();
    fs::path themes = VELKOR_ASSETS_DIR;
    if (c.without_node_pictures) {
        themes = fs::temp_directory_path() / ("velkor-e2e-themes-" + std::to_string(getpid()));
        fs::remove_all(themes);
        fs::copy(VELKOR_ASSETS_DIR, themes, fs::copy_options::recursive);
        for (const char *folder : THEME_FOLDERS)
            fs::remove(themes / folder / "node.bmp");
    }
    std::unique_ptr<xvfb_server> x;
    if (c.width > 0) {
        x = std::make_unique<xvfb_server>(c.width, c.height, c.depth);
        ASSERT_TRUE(x->running());
    }
    {
        game_run game(x ? x->display_name() : c.display, themes.string());
        EXPECT_EQ(game.wait_for_exit(10), 1);
        std::string said = c.where == ON_STDERR ? game.error_output() : game.messages();
        bool named = false;
        for (const std::string &words : c.any_of)
            named = named || said.find(words) != std::string::npos;
        EXPECT_TRUE(named) << said;
    }
    if (c.without_node_pictures)
        fs::remove_all(themes);
}

INSTANTIATE_TEST_SUITE_P(EachWay, RefusedStart, ::testing::ValuesIn(REFUSED_STARTS),
                         [](const ::testing::TestParamInfo<refused_start> &info) { return info.param.name; });

TEST_F(RunningGame, AQuitFromTheSystemEndsTheGameInOrder)
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        game_run game(x.display_name(), VELKOR_ASSETS_DIR);
        ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
        kill(game.process_id(), signal_number);
        EXPECT_EQ(game.wait_for_exit(10), 0);
        // An orderly end gives the shared memory with the X server back.
        EXPECT_TRUE(shared_memory_freed(game.process_id()));
    }
}

TEST_F(RunningGame, TheWindowsCloseButtonEndsTheGame)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
    Window window = find_window_named(x.display(), DefaultRootWindow(x.display()), "Velkor");
    ASSERT_NE(window, 0u) << "no window titled Velkor";
    ask_to_close(x.display(), window);
    EXPECT_EQ(game.wait_for_exit(10), 0);
}
