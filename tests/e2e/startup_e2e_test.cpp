// The real game in a real X server: what a player sees when it starts, the
// cursor, quitting, and every way it refuses to start.
#include <X11/keysym.h>
#include <allegro.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "gfx/tileset.h"
#include "screen_reading.h"
#include "x_session.h"

namespace fs = std::filesystem;

// Pictures read in true colour, to compare with what the display shows.
class ThemePictures : public ::testing::Environment {
public:
    void SetUp() override { library_in_process(); }
};
static const auto *pictures = ::testing::AddGlobalTestEnvironment(new ThemePictures);

class RunningGame : public ::testing::Test {
protected:
    xvfb_server x{1024, 768};

    void SetUp() override { ASSERT_TRUE(x.running()); }

    // ESC held until the game ends: a press made while the first map's
    // scramble runs would go unseen.
    int quit(game_run &game)
    {
        key_down(x.display(), XK_Escape);
        int status = game.wait_for_exit(10);
        key_up(x.display(), XK_Escape);
        return status;
    }
};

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
        shot.save_ppm(::testing::TempDir() + "velkor-first-frame.ppm");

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
            if (same_16bit_colour(shot.at(x, y), 160, 160, 160)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_GE(last, 0) << "no credits line";
    EXPECT_NEAR((first + last) / 2.0, 511.5, 8);
    EXPECT_EQ(quit(game), 0);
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
    EXPECT_EQ(quit(game), 0);
}

TEST_F(RunningGame, EscapeEndsTheGameWithStatusZero)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
    EXPECT_EQ(quit(game), 0) << game.error_output();
}

TEST(RefusedStart, WithoutADisplayTheGameSaysSoAndEndsWithOne)
{
    for (const char *display : {"", ":4097"}) {
        SCOPED_TRACE(display);
        game_run game(display, VELKOR_ASSETS_DIR);
        EXPECT_EQ(game.wait_for_exit(10), 1);
        EXPECT_NE(game.error_output().find("velkor: cannot open a display"), std::string::npos)
            << game.error_output();
    }
}

TEST(RefusedStart, ASmallDesktopGetsTheTooLowMessage)
{
    xvfb_server x(800, 600);
    ASSERT_TRUE(x.running());
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    EXPECT_EQ(game.wait_for_exit(10), 1);
    EXPECT_NE(game.messages().find("800 x 600 is too low. Velkor Requires 1024x768 or greater."), std::string::npos)
        << game.messages();
}

TEST(RefusedStart, AMissingPictureIsNamedInTheMessageBox)
{
    fs::path themes = fs::temp_directory_path() / ("velkor-e2e-themes-" + std::to_string(getpid()));
    fs::remove_all(themes);
    fs::copy(VELKOR_ASSETS_DIR, themes, fs::copy_options::recursive);
    for (const char *folder : {"cpu", "dino", "earth"})
        fs::remove(themes / folder / "node.bmp");
    xvfb_server x(1024, 768);
    ASSERT_TRUE(x.running());
    {
        game_run game(x.display_name(), themes.string());
        EXPECT_EQ(game.wait_for_exit(10), 1);
        std::string messages = game.messages();
        bool named = messages.find("cpu/node.bmp") != std::string::npos ||
                     messages.find("dino/node.bmp") != std::string::npos ||
                     messages.find("earth/node.bmp") != std::string::npos;
        EXPECT_TRUE(named) << messages;
    }
    fs::remove_all(themes);
}

// What a window manager sends when the player clicks the window's close button.
static void ask_window_to_close(Display *display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

TEST_F(RunningGame, AQuitFromTheSystemEndsTheGameInOrder)
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        game_run game(x.display_name(), VELKOR_ASSETS_DIR);
        ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
        kill(game.process_id(), signal_number);
        EXPECT_EQ(game.wait_for_exit(10), 0);
        // An orderly end gives the shared memory with the X server back.
        EXPECT_TRUE(shared_memory_created_by(game.process_id()).empty());
    }
}

TEST_F(RunningGame, TheWindowsCloseButtonEndsTheGame)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
    Window window = find_window_named(x.display(), DefaultRootWindow(x.display()), "Velkor");
    ASSERT_NE(window, 0u) << "no window titled Velkor";
    ask_window_to_close(x.display(), window);
    EXPECT_EQ(game.wait_for_exit(10), 0);
}
