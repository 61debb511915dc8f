// The game on a real Xorg server (Debian's, with the dummy video driver) whose
// desktop is larger than the game, as a player's is: its full screen switches
// the screen to 1024x768 through the VidMode extension, and the desktop must
// get its own mode back however the game ends. Xvfb, which every other X test
// runs on, has no modes to switch.
//
// The mode is read as the server reports it, VidMode's current modeline (the
// dummy driver's RandR does not see a VidMode switch, and a RandR probe would
// quietly switch it back). Each server is this test's own: its configuration
// and log in a scratch folder, a display number it picks itself.
// gtest before Xlib, whose macros (None, Bool) its templates would trip over.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/xf86vmode.h>
#include <X11/keysym.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "screen_reading.h"
#include "read_file.h"
#include "scratch_folder.h"
#include "x_session.h"

namespace fs = std::filesystem;

// Outer limits only, to catch a hang: the server and the game take a fraction.

// ---- the server ----------------------------------------------------------------

// A desktop: its size and the modes the server offers (the first is the
// desktop's). The monitor takes 50 Hz alone, a rate none of the server's
// built-in modes has, so that the desktop offers exactly these: CVT timings,
// their clocks scaled from 60 Hz to 50 Hz.
struct desktop {
    int width, height;
    std::vector<std::string> modelines;  // "NAME" clock h... v... flags
};

const char *const MODE_1920X1080 = "\"1920x1080\" 144.26 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync";
const char *const MODE_1024X768 = "\"1024x768\" 52.99 1024 1072 1176 1328 768 771 775 798 -hsync +vsync";
// Reduced blanking keeps its clock within the dummy driver's 300 MHz.
const char *const MODE_2560X1440 = "\"2560x1440\" 201.42 2560 2608 2640 2720 1440 1443 1448 1481 +hsync -vsync";

const desktop FULL_HD = {1920, 1080, {MODE_1920X1080, MODE_1024X768}};
const desktop WIDE_QHD = {2560, 1440, {MODE_2560X1440}};

static std::string mode_name(const std::string &modeline)
{
    return modeline.substr(0, modeline.find('"', 1) + 1);
}

// No input devices (XTest gives the input), no VT switching, one dummy card.
static std::string configuration(const desktop &d)
{
    std::ostringstream text;
    text << "Section \"ServerFlags\"\n"
            "    Option \"AutoAddDevices\" \"false\"\n"
            "    Option \"AutoAddGPU\" \"false\"\n"
            "    Option \"AutoEnableDevices\" \"false\"\n"
            "    Option \"DontVTSwitch\" \"true\"\n"
            "EndSection\n"
            "Section \"Device\"\n"
            "    Identifier \"card\"\n"
            "    Driver \"dummy\"\n"
            "    VideoRam 256000\n"
            "EndSection\n"
            "Section \"Monitor\"\n"
            "    Identifier \"monitor\"\n"
            "    HorizSync 5.0 - 1000.0\n"
            "    VertRefresh 49.5 - 50.5\n"
            "    Option \"ReducedBlanking\" \"true\"\n";
    for (const std::string &line : d.modelines)
        text << "    Modeline " << line << "\n";
    text << "EndSection\n"
            "Section \"Screen\"\n"
            "    Identifier \"screen\"\n"
            "    Device \"card\"\n"
            "    Monitor \"monitor\"\n"
            "    DefaultDepth 24\n"
            "    SubSection \"Display\"\n"
            "        Depth 24\n"
            "        Modes";
    for (const std::string &line : d.modelines)
        text << " " << mode_name(line);
    text << "\n        Virtual " << d.width << " " << d.height << "\n"
            "    EndSubSection\n"
            "EndSection\n";
    return text.str();
}

class xorg_server {
public:
    explicit xorg_server(const desktop &d);
    ~xorg_server();
    // Kills the server, as a crash would (the test's own connection first).
    void kill_now();
    std::string display_name() const { return ":" + std::to_string(number); }
    Display *display() const { return connection; }
    bool running() const { return connection != nullptr; }
    std::string log() const { return read_file(scratch / "Xorg.log") + read_file(scratch / "stderr"); }

private:
    scratch_folder folder{"velkor-xorg"};
    const fs::path scratch = folder.path();
    pid_t pid = -1;
    int number = -1;
    Display *connection = nullptr;
    void stop(int signal_number);
};

xorg_server::xorg_server(const desktop &d)
{
    std::ofstream(scratch / "xorg.conf") << configuration(d);
    number = start_display_server({VELKOR_XORG, "-config", (scratch / "xorg.conf").string(), "-logfile",
                                   (scratch / "Xorg.log").string(), "-noreset", "-nolisten", "tcp", "-sharevts",
                                   "-novtswitch", "-keeptty"},
                                  (scratch / "stderr").string(), pid);
    if (number >= 0)
        connection = open_display_within(display_name(), SERVER_START_S);
}

void xorg_server::stop(int signal_number)
{
    stop_display_server(connection, pid, number, signal_number);
}

void xorg_server::kill_now()
{
    stop(SIGKILL);
}

xorg_server::~xorg_server()
{
    stop(SIGTERM);
}

// ---- the screen mode ---------------------------------------------------------------

// The mode VidMode reports as the screen's now, "1920x1080".
static std::string current_mode(Display *display)
{
    int dotclock = 0;
    XF86VidModeModeLine line = {};
    if (!XF86VidModeGetModeLine(display, DefaultScreen(display), &dotclock, &line))
        return "unreadable";
    if (line.privsize > 0)
        XFree(line.c_private);
    return std::to_string(line.hdisplay) + "x" + std::to_string(line.vdisplay);
}

static std::string size_name(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

static std::vector<std::string> offered_modes(Display *display)
{
    std::vector<std::string> names;
    int count = 0;
    XF86VidModeModeInfo **modes = nullptr;
    if (!XF86VidModeGetAllModeLines(display, DefaultScreen(display), &count, &modes))
        return names;
    for (int i = 0; i < count; i++)
        names.push_back(size_name(modes[i]->hdisplay, modes[i]->vdisplay));
    XFree(modes);
    return names;
}

// The desktop's mode put back by the test, after an ending that left the
// screen at the game's, so that the next game starts on the player's desktop.
static void switch_to(Display *display, int width, int height)
{
    int count = 0;
    XF86VidModeModeInfo **modes = nullptr;
    if (!XF86VidModeGetAllModeLines(display, DefaultScreen(display), &count, &modes))
        return;
    for (int i = 0; i < count; i++)
        if (modes[i]->hdisplay == width && modes[i]->vdisplay == height)
            XF86VidModeSwitchToMode(display, DefaultScreen(display), modes[i]);
    XSync(display, False);
    XFree(modes);
}

// ---- the game's picture --------------------------------------------------------------

// The 1024 x 768 picture at (left, top) of the root window, read as the
// screen reading reads a game at the top left.
static screen_shot game_picture(Display *display, int left, int top)
{
    std::vector<unsigned char> rgba((size_t)SCREEN_WIDTH * SCREEN_HEIGHT * 4, 0);
    XImage *image = XGetImage(display, DefaultRootWindow(display), left, top, SCREEN_WIDTH, SCREEN_HEIGHT, AllPlanes,
                              ZPixmap);
    if (image) {
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++) {
                unsigned long p = XGetPixel(image, x, y);
                unsigned char *to = &rgba[((size_t)y * SCREEN_WIDTH + x) * 4];
                to[0] = p >> 16 & 255;
                to[1] = p >> 8 & 255;
                to[2] = p & 255;
            }
        XDestroyImage(image);
    }
    return screen_shot(SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, rgba.data());
}

// The root painted white, then the status lines of the game's first frame
// read where the picture should be.
static bool first_frame_at(Display *display, int left, int top)
{
    wipe_screen(display);
    return wait_until(START_LIMIT_S, [&] { return shown_level(game_picture(display, left, top)) >= 0; });
}

// The game binary to run: this build's, or another build named by
// VELKOR_XORG_BINARY (to compare the endings of two builds).
static std::string game_binary()
{
    const char *other = getenv("VELKOR_XORG_BINARY");
    return other && *other ? other : VELKOR_BINARY;
}

// ---- the ways the game ends ------------------------------------------------------------

static Window game_window(Display *display)
{
    return find_window_named(display, DefaultRootWindow(display), "Velkor");
}

// The library's full-screen window, over the whole root: the only window
// on this server that asks the window manager for nothing.
static Window full_screen_window(Display *display)
{
    Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; i++) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

struct ending_case {
    const char *name;
    int signal_number;        // sent to the game, or 0
    bool in_a_scramble;       // sent while a new map's scramble draws
    std::set<int> statuses;   // the exit statuses it may end with
    const char *mode_after;   // the mode the desktop is left in, or null: none to read
    const char *said;         // the game's stderr, or null: not judged
};

const char *const LOST = "velkor: lost the display\n";
const char *const REFUSED_DRAWING =
    "velkor: the display refused a request: BadDrawable (invalid Pixmap or Window parameter) in MIT-SHM request 3\n";

// A quit signal goes once the first frame shows. A fault signal goes while
// a new map's scramble draws its slides: the library holds its X lock through
// most of a frame, and its own emergency handler then gives nothing back.
const ending_case ENDINGS[] = {
    {"ESC", 0, false, {0}, "1920x1080", ""},
    {"SIGTERM", SIGTERM, false, {0}, "1920x1080", ""},
    {"SIGINT", SIGINT, false, {0}, "1920x1080", ""},
    {"SIGHUP", SIGHUP, false, {0}, "1920x1080", ""},
    {"close request", 0, false, {0}, "1920x1080", ""},
    // The library's emergency handler aborts (134) while it holds its lock,
    // and shuts down and passes the signal on (139, 131) otherwise.
    {"SIGSEGV", SIGSEGV, true, {134, 128 + SIGSEGV}, "1920x1080", nullptr},
    {"SIGQUIT", SIGQUIT, true, {134, 128 + SIGQUIT}, "1920x1080", nullptr},
    {"SIGABRT", SIGABRT, true, {134}, "1920x1080", nullptr},
    // Nothing of the game runs: the desktop stays in the game's mode.
    {"SIGKILL", SIGKILL, false, {128 + SIGKILL}, "1024x768", ""},
    // Another client destroys the window the game draws in: its next drawing
    // request (the shared-memory extension's) is refused, and it ends in order.
    {"drawing refused", 0, false, {1}, "1920x1080", REFUSED_DRAWING},
    // Another client kills the game's connection, the server still there.
    {"xkill", 0, false, {1}, "1920x1080", LOST},
    // The last: no server is left to read a mode from.
    {"server killed", 0, false, {1}, nullptr, LOST},
};

static bool named(const ending_case &c, const char *name)
{
    return strcmp(c.name, name) == 0;
}

// F2 until the level line shows 4: the new map's scramble has begun to draw.
static bool start_a_scramble(Display *display)
{
    return give_until_seen([&] { press_key(display, XK_F2); },
                           [&] { return shown_level(game_picture(display, 0, 0)) == 4; }, 2, 5, 10);
}

// Ends the running game the case's way; its exit status.
static int end_game(const ending_case &c, xorg_server &x, game_run &game)
{
    Display *display = x.display();
    if (c.in_a_scramble) {
        EXPECT_TRUE(start_a_scramble(display)) << "no new map came";
    }
    if (c.signal_number) {
        kill(game.process_id(), c.signal_number);
    } else if (named(c, "ESC")) {
        return quit_with_escape(display, game, END_LIMIT_S);
    } else if (named(c, "server killed")) {
        x.kill_now();
    } else if (named(c, "drawing refused")) {
        Window window = full_screen_window(display);
        EXPECT_NE(window, 0u) << "no full-screen window";
        XDestroyWindow(display, window);
    } else {
        Window window = game_window(display);
        EXPECT_NE(window, 0u) << "no window titled Velkor";
        if (named(c, "xkill"))
            XKillClient(display, window);
        else
            ask_to_close(display, window);
    }
    if (x.running())
        XFlush(display);
    return game.wait_for_exit(END_LIMIT_S);
}

// One game for each ending on a 1920x1080 desktop that offers 1024x768: the
// exit status, and the mode the desktop is left in.
TEST(XorgDesktop, EveryEndingTheGameLivesThroughGivesTheDesktopItsModeBack)
{
    xorg_server x(FULL_HD);
    ASSERT_TRUE(x.running()) << "Xorg did not start:\n" << x.log();
    const std::string desktop_mode = size_name(FULL_HD.width, FULL_HD.height);
    ASSERT_EQ(offered_modes(x.display()), (std::vector<std::string>{desktop_mode, "1024x768"}));
    for (const ending_case &c : ENDINGS) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(current_mode(x.display()), desktop_mode);
        game_run game(x.display_name(), VELKOR_ASSETS_DIR, game_binary());
        // The game's picture fills the switched screen from its top left.
        ASSERT_TRUE(first_frame_at(x.display(), 0, 0)) << game.error_output();
        ASSERT_EQ(current_mode(x.display()), "1024x768") << "the game did not switch the screen's mode";
        int status = end_game(c, x, game);
        std::string after = c.mode_after ? current_mode(x.display()) : "no server";
        std::cout << "[ endings ] " << c.name << ": " << ending(status) << ", " << after << " after" << std::endl;
        EXPECT_EQ(c.statuses.count(status), 1u) << ending(status) << "\n" << game.error_output();
        if (c.mode_after) {
            EXPECT_EQ(after, c.mode_after);
        }
        if (c.said) {
            EXPECT_EQ(game.error_output(), c.said);
        }
        if (c.mode_after && after != desktop_mode)
            switch_to(x.display(), FULL_HD.width, FULL_HD.height);
    }
}

// A desktop larger than the game with no 1024x768 mode: nothing is switched,
// the picture stands centred in black, and after ESC the desktop's mode is
// the one it had.
TEST(XorgDesktop, OnALargerDesktopWithoutTheGamesModeTheGameRunsCentred)
{
    xorg_server x(WIDE_QHD);
    ASSERT_TRUE(x.running()) << "Xorg did not start:\n" << x.log();
    const std::string desktop_mode = size_name(WIDE_QHD.width, WIDE_QHD.height);
    ASSERT_EQ(offered_modes(x.display()), std::vector<std::string>{desktop_mode});
    game_run game(x.display_name(), VELKOR_ASSETS_DIR, game_binary());
    int left = (WIDE_QHD.width - SCREEN_WIDTH) / 2, top = (WIDE_QHD.height - SCREEN_HEIGHT) / 2;
    ASSERT_TRUE(first_frame_at(x.display(), left, top)) << game.error_output();
    EXPECT_EQ(current_mode(x.display()), desktop_mode);
    screen_shot whole(x.display());
    for (auto [px, py] : {std::pair{left - 1, top + 100}, {left + SCREEN_WIDTH, top + 100}, {left + 100, top - 1},
                          {left + 100, top + SCREEN_HEIGHT}, {0, 0}, {WIDE_QHD.width - 1, WIDE_QHD.height - 1}}) {
        colour c = whole.at(px, py);
        EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 0) << "not black around the picture at " << px << ", " << py;
    }
    EXPECT_EQ(ending(quit_with_escape(x.display(), game, END_LIMIT_S)), ending(0)) << game.error_output();
    EXPECT_EQ(current_mode(x.display()), desktop_mode);
}
