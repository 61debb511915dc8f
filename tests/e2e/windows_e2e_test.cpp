// The Windows game from its zip, played under Wine on a 1024 x 768 Xvfb with
// real XTest input and read back from the real screen, by the same screen
// reading as the Linux game's end-to-end tests.
//
// Once per run the zip is unpacked and a Wine prefix is made (wineboot, about
// 20 s): by a CTest fixture (`velkor_windows_tests --prepare FOLDER`, then
// `--clean FOLDER`) that hands the folder on in VELKOR_WINDOWS_RUN, or, when
// the program runs by hand, by the program itself. Each case plays in its own
// copy of that prefix (hard links, with private copies of the registry files
// Wine rewrites) and starts the game from a folder of its own, not the
// game's, as a shortcut with another start folder does.
// Wine's DirectDraw takes tens of milliseconds for each drawing call on the
// screen, so the game is far slower than on Linux: the waits below only catch
// a hang, and every wait is on what the screen or the process shows.
//
// No case clicks: in the library's full-screen mode under Wine, DirectInput
// moves the game's cursor by relative steps that do not follow the X pointer
// (an absolute XTest move is not seen at all until a first click, relative
// moves carry the cursor by amounts that change from run to run), so no test
// can say which cell a click lands on.
//
// A message box is a real Windows message box. Its text is read from Wine's
// own trace of the box it builds (WINEDEBUG's msgbox channel, on the game's
// stderr), and the box is seen on the screen and closed with Return.
#include <gtest/gtest.h>

#include <allegro.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <X11/keysym.h>

#include "screen_reading.h"
#include "x_session.h"

extern char **environ;

namespace {

const double START_S = 300, STEP_S = 240, EXIT_S = 60;
const double INPUT_RETRY_S = 20;
// A drawing call can wait this long for the processor on a busy machine, so
// a shorter stillness could be a pause inside a slide.
const int QUIET_MS = 2000;
// Screen captures cost the test's processor time the game needs: polls of
// the whole screen are spaced out.
const int POLL_MS = 250;
const int REST_X = 1000, REST_Y = 760;
const int LEVEL_STEP = 4;

std::string run_folder;  // the unpacked game, the template prefix, the cases' folders

std::string game_folder() { return run_folder + "/game"; }
std::string template_prefix() { return run_folder + "/prefix"; }

// Runs a program with extra NAME=value settings and waits for it; its status.
int run(const std::vector<std::string> &command, const std::vector<std::string> &settings = {})
{
    std::vector<std::string> environment(settings);
    for (char **entry = environ; *entry; entry++)
        environment.push_back(*entry);
    std::vector<char *> argv, envp;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    for (const std::string &setting : environment)
        envp.push_back(const_cast<char *>(setting.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> wine_settings(const std::string &prefix)
{
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all,trace+msgbox", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

// Ends every Wine process of the prefix, the game's included.
void stop_wine(const std::string &prefix)
{
    run({VELKOR_WINESERVER, "-k"}, wine_settings(prefix));
}

void clean_run_folder()
{
    if (std::filesystem::exists(template_prefix()))
        stop_wine(template_prefix());
    std::error_code ignored;
    std::filesystem::remove_all(run_folder, ignored);
}

// The unpacked zip, the template prefix and the script that starts the game
// under Wine; true when all are there.
bool prepare_run_folder()
{
    clean_run_folder();
    std::filesystem::create_directories(run_folder);
    if (run({"unzip", "-q", VELKOR_WINDOWS_ZIP, "-d", game_folder()}) != 0)
        return false;
    // Made without a display, so that no set-up dialog can wait for a click.
    std::vector<std::string> settings = wine_settings(template_prefix());
    settings.push_back("DISPLAY=");
    if (run({VELKOR_WINE64, "wineboot", "-i"}, settings) != 0)
        return false;
    run({VELKOR_WINESERVER, "-w"}, settings);
    std::ofstream launcher(run_folder + "/start");
    launcher << "#!/bin/sh\nexec \"$VELKOR_WINE64\" \"$VELKOR_WINDOWS_EXE\"\n";
    launcher.close();
    std::filesystem::permissions(run_folder + "/start", std::filesystem::perms::owner_all);
    return launcher.good();
}

class wine_run_environment : public testing::Environment {
public:
    void SetUp() override
    {
        library_in_process();
        if (const char *prepared = getenv("VELKOR_WINDOWS_RUN")) {
            run_folder = prepared;
            ASSERT_TRUE(std::filesystem::exists(run_folder + "/start")) << "the fixture did not prepare " << run_folder;
            return;
        }
        char folder[] = "/tmp/velkor-wine-XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("cannot make a scratch folder");
        run_folder = folder;
        own_folder = true;
        ASSERT_TRUE(prepare_run_folder()) << "cannot unpack " << VELKOR_WINDOWS_ZIP << " or make a Wine prefix";
    }
    void TearDown() override
    {
        if (own_folder)
            clean_run_folder();
    }

private:
    bool own_folder = false;
};

// One case's Wine: its own prefix, its own folder to start in, its own Xvfb.
class WindowsGame : public testing::Test {
public:
    std::string folder, prefix;
    xvfb_server server{SCREEN_WIDTH, SCREEN_HEIGHT};
    std::unique_ptr<game_run> game;

    void SetUp() override
    {
        ASSERT_TRUE(server.running());
        folder = run_folder + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder + "/start-here");
        prefix = folder + "/prefix";
        ASSERT_EQ(run({"cp", "-al", template_prefix(), prefix}), 0);
        for (const char *registry : {"system.reg", "user.reg", "userdef.reg"})
            ASSERT_EQ(run({"cp", "--remove-destination", template_prefix() + "/" + registry, prefix + "/"}), 0);
    }
    void TearDown() override
    {
        game.reset();
        stop_wine(prefix);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void start(const std::string &game_dir)
    {
        std::vector<std::string> settings = wine_settings(prefix);
        settings.push_back(std::string("VELKOR_WINE64=") + VELKOR_WINE64);
        settings.push_back("VELKOR_WINDOWS_EXE=" + game_dir + "/velkor.exe");
        game = std::make_unique<game_run>(server.display_name(), folder + "/start-here", run_folder + "/start",
                                          settings);
    }
    Display *display() const { return server.display(); }
};

// ---- the cases' steps ---------------------------------------------------------------

// Only the status strip: cheap enough to poll often.
screen_shot status_strip(Display *display)
{
    return screen_shot(display, 0, BOARD_H, SCREEN_WIDTH, SCREEN_HEIGHT - BOARD_H);
}

bool still(Display *display)
{
    return wait_until_still(display, REST_X, REST_Y, STEP_S, QUIET_MS);
}

bool first_frame_then_still(Display *display)
{
    wipe_screen(display);
    return wait_until(START_S, [&] { return shown_level(status_strip(display)) >= 0; }, POLL_MS) && still(display);
}

// Keys are held longer than in the Linux tests: a pass of the game's loop
// takes far longer under Wine, and a press and release within one pass is lost.
const int KEY_HOLD_MS = 300;

bool press_until(Display *display, KeySym key, const std::function<bool()> &effect)
{
    return give_until_seen([&] { press_key(display, key, KEY_HOLD_MS); }, effect, INPUT_RETRY_S, 5, STEP_S);
}

// ---- the cases ------------------------------------------------------------------------

struct windows_case {
    const char *name;
    bool picture_missing;  // the game's folder lacks every theme's generator.bmp
    std::function<void(WindowsGame &)> play;
};

// What CTest and googletest show for a case.
void PrintTo(const windows_case &c, std::ostream *out)
{
    *out << c.name;
}

void expect_exit(WindowsGame &t, int status)
{
    EXPECT_EQ(t.game->wait_for_exit(EXIT_S), status);
}

const std::vector<windows_case> CASES = {
    {"FirstFrameShowsAThemedBoardAndTheStatusLines", false,
     [](WindowsGame &t) {
         ASSERT_TRUE(first_frame_then_still(t.display()));
         screen_shot shot(t.display());
         EXPECT_GE(shown_theme(shot), 0);
         EXPECT_EQ(shown_level(shot), 0);
         EXPECT_EQ(shown_moves(shot), 0);
     }},
    {"F2RaisesTheLevelToFour", false,
     [](WindowsGame &t) {
         ASSERT_TRUE(first_frame_then_still(t.display()));
         EXPECT_TRUE(press_until(t.display(), XK_F2, [&] { return shown_level(status_strip(t.display())) == LEVEL_STEP; }));
     }},
    {"EscapeEndsWithStatusZero", false,
     [](WindowsGame &t) {
         ASSERT_TRUE(first_frame_then_still(t.display()));
         EXPECT_TRUE(press_until(t.display(), XK_Escape, [&] { return t.game->wait_for_exit(0) >= 0; }));
         expect_exit(t, 0);
     }},
    {"TaskkillsCloseRequestEndsWithStatusZero", false,
     [](WindowsGame &t) {
         ASSERT_TRUE(first_frame_then_still(t.display()));
         // taskkill without /f sends WM_CLOSE to the game's windows, as the
         // close button does.
         std::vector<std::string> settings = wine_settings(t.prefix);
         settings.push_back("DISPLAY=" + t.server.display_name());
         EXPECT_EQ(run({VELKOR_WINE64, "taskkill", "/im", "velkor.exe"}, settings), 0);
         expect_exit(t, 0);
     }},
    {"AMissingPictureIsNamedInAMessageBoxAndEndsWithStatusOne", true,
     [](WindowsGame &t) {
         // The box is Wine's own dialog: light grey, where the game's screen
         // has only black around the middle once it has let go of it.
         ASSERT_TRUE(wait_until(START_S, [&] { return t.game->error_output().find("trace:msgbox") != std::string::npos; }));
         EXPECT_NE(t.game->error_output().find("Velkor cannot load the picture "), std::string::npos);
         EXPECT_NE(t.game->error_output().find("/generator.bmp: the file is missing."), std::string::npos);
         EXPECT_TRUE(wait_until(STEP_S, [&] {
             colour p = screen_shot(t.display(), SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2, 1, 1).at(SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);
             return p.r > 200 && p.g > 200 && p.b > 200;
         }, POLL_MS));
         EXPECT_TRUE(give_until_seen([&] { press_key(t.display(), XK_Return, KEY_HOLD_MS); },
                                     [&] { return t.game->wait_for_exit(0) >= 0; }, INPUT_RETRY_S));
         expect_exit(t, 1);
     }},
};

class WindowsCases : public WindowsGame, public testing::WithParamInterface<windows_case> {};

TEST_P(WindowsCases, UnderWine)
{
    std::string game_dir = game_folder();
    if (GetParam().picture_missing) {
        game_dir = folder + "/game";
        ASSERT_EQ(run({"cp", "-a", game_folder(), game_dir}), 0);
        for (const char *theme : {"cpu", "dino", "earth"})
            std::filesystem::remove(game_dir + "/" + theme + "/generator.bmp");
    }
    start(game_dir);
    GetParam().play(*this);
}

INSTANTIATE_TEST_SUITE_P(Zip, WindowsCases, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<windows_case> &info) { return info.param.name; });

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && (std::string(argv[1]) == "--prepare" || std::string(argv[1]) == "--clean")) {
        run_folder = argv[2];
        if (std::string(argv[1]) == "--clean") {
            clean_run_folder();
            return 0;
        }
        return prepare_run_folder() ? 0 : 1;
    }
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new wine_run_environment);
    return RUN_ALL_TESTS();
}
