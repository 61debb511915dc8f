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
#include "x_session.h"

namespace fs = std::filesystem;

static bool is_white(rgb8 p) { return p.r > 240 && p.g > 240 && p.b > 240; }

// The game has drawn its first frame once the status line's first letter shows.
static bool wait_for_first_frame(Display *display, double seconds)
{
    for (int i = 0; i < seconds * 20; i++) {
        screen_shot shot(display);
        for (int y = 720; y < 728; y++)
            for (int x = 170; x < 178; x++)
                if (is_white(shot.at(x, y)))
                    return true;
        pause_ms(50);
    }
    return false;
}

// Pictures read in true colour, to compare with what the display shows.
class ThemePictures : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
        set_color_depth(24);
    }
};
static const auto *pictures = ::testing::AddGlobalTestEnvironment(new ThemePictures);

// A theme's floor and pieces as the files hold them.
struct theme_pictures {
    BITMAP *floor = nullptr;
    bool whole_board = false;
    BITMAP *generator = nullptr, *node = nullptr;

    explicit theme_pictures(int theme_number)
    {
        std::string folder = std::string(VELKOR_ASSETS_DIR) + "/" + theme_folder(theme_number);
        floor = load_bitmap((folder + "/background.bmp").c_str(), nullptr);
        whole_board = floor != nullptr;
        if (!floor)
            floor = load_bitmap((folder + "/grass.bmp").c_str(), nullptr);
        generator = load_bitmap((folder + "/generator.bmp").c_str(), nullptr);
        node = load_bitmap((folder + "/node.bmp").c_str(), nullptr);
    }
    ~theme_pictures()
    {
        destroy_bitmap(floor);
        destroy_bitmap(generator);
        destroy_bitmap(node);
    }

    int floor_at(int cx, int cy, int x, int y) const
    {
        return whole_board ? getpixel(floor, cx * 64 + x, cy * 64 + y) : getpixel(floor, x, y);
    }

    // Does cell (cx, cy) show the piece (or, with none, the bare floor)?
    bool cell_shows(const screen_shot &shot, int cx, int cy, BITMAP *piece) const
    {
        const int mask = makecol24(255, 0, 255);
        for (int y = 0; y < 64; y += 3)
            for (int x = 0; x < 64; x += 3) {
                int c = piece ? getpixel(piece, x, y) : mask;
                if (c == mask)
                    c = floor_at(cx, cy, x, y);
                if (!same_16bit_colour(shot.at(cx * 64 + x, cy * 64 + y), getr24(c), getg24(c), getb24(c)))
                    return false;
            }
        return true;
    }

    int cells_showing(const screen_shot &shot, BITMAP *piece) const
    {
        int count = 0;
        for (int cy = 0; cy < 11; cy++)
            for (int cx = 0; cx < 16; cx++)
                count += cell_shows(shot, cx, cy, piece);
        return count;
    }
};

class RunningGame : public ::testing::Test {
protected:
    xvfb_server x{1024, 768};

    void SetUp() override { ASSERT_TRUE(x.running()); }

    void quit(game_run &game)
    {
        press_key(x.display(), XK_Escape);
        EXPECT_EQ(game.wait_for_exit(5), 0);
    }
};

TEST_F(RunningGame, FirstFrameShowsAThemedBoardWithStatusAndCredits)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
    // The cursor goes over the status strip, away from the board's cells.
    move_pointer(x.display(), 1000, 760);
    pause_ms(200);
    screen_shot shot(x.display());

    // Most cells show one theme's bare floor; that theme's generator stands
    // on one cell and its nodes on ten.
    int shown_theme = -1, bare_cells = 0;
    for (int t = 0; t < 3; t++) {
        int bare = theme_pictures(t).cells_showing(shot, nullptr);
        if (bare > bare_cells) {
            bare_cells = bare;
            shown_theme = t;
        }
    }
    ASSERT_GE(bare_cells, 60);
    theme_pictures pictures(shown_theme);
    EXPECT_EQ(pictures.cells_showing(shot, pictures.generator), 1) << theme_folder(shown_theme);
    EXPECT_EQ(pictures.cells_showing(shot, pictures.node), 10) << theme_folder(shown_theme);
    if (HasFailure())
        shot.save_ppm(::testing::TempDir() + "velkor-first-frame.ppm");

    // Status lines in white from x = 170, nothing left of them.
    int white_left = 0, white_lines = 0;
    for (int y = 720; y < 738; y++)
        for (int x = 0; x < 1024; x++) {
            bool white = is_white(shot.at(x, y));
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
    quit(game);
}

static int black_ring_pixels(const screen_shot &shot, int cx, int cy)
{
    int black = 0;
    for (int i = -32; i <= 31; i++) {
        auto dark = [&](int x, int y) { rgb8 p = shot.at(x, y); return p.r == 0 && p.g == 0 && p.b == 0; };
        black += dark(cx + i, cy - 32) + dark(cx + i, cy + 31) + dark(cx - 32, cy + i) + dark(cx + 31, cy + i);
    }
    return black;
}

TEST_F(RunningGame, CursorFrameFollowsThePointer)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
    move_pointer(x.display(), 300, 200);
    pause_ms(200);
    screen_shot first(x.display());
    EXPECT_EQ(black_ring_pixels(first, 300, 200), 256);
    move_pointer(x.display(), 700, 500);
    pause_ms(200);
    screen_shot second(x.display());
    EXPECT_EQ(black_ring_pixels(second, 700, 500), 256);
    EXPECT_LT(black_ring_pixels(second, 300, 200), 200);
    quit(game);
}

TEST_F(RunningGame, EscapeEndsTheGameWithinASecond)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(wait_for_first_frame(x.display(), 10)) << game.error_output();
    press_key(x.display(), XK_Escape);
    EXPECT_EQ(game.wait_for_exit(1.0), 0);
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

// The window the game draws in, found by its title.
static Window find_window_named(Display *display, Window under, const char *name)
{
    char *title = nullptr;
    if (XFetchName(display, under, &title) && title) {
        bool same = strcmp(title, name) == 0;
        XFree(title);
        if (same)
            return under;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; i++)
            found = find_window_named(display, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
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
        EXPECT_EQ(game.wait_for_exit(5), 0);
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
    EXPECT_EQ(game.wait_for_exit(5), 0);
}
