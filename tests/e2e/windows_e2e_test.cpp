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
// In the library's full-screen mode under Wine, DirectInput moves the game's
// cursor by relative steps that do not follow the X pointer (an absolute XTest
// move is not seen until a first click, relative moves carry the cursor by a
// factor of their own): the clicking cases find the cursor the game draws and
// steer it onto a cell by relative moves, watching where it goes. A button is
// held a second: the game sees it only in a pass of its loop, which takes far
// longer under Wine.
//
// The game runs full screen, so its window has no caption and no close button
// to click; the close button's request reaches the game as the WM_CLOSE that
// taskkill sends, which one case sends.
//
// A message box is a real Windows message box. Its text is read from Wine's
// own trace of the box it builds (WINEDEBUG's msgbox channel, on the game's
// stderr), and the box is seen on the screen and closed with Return.
#include <gtest/gtest.h>

#include <algorithm>
#include <allegro.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <unistd.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "command.h"
#include "shell/input.h"
#include "screen_reading.h"
#include "x_session.h"

namespace {

// A drawing call can wait this long for the processor on a busy machine, so
// a shorter stillness could be a pause inside a slide.
const int QUIET_MS = 2000;
// Screen captures cost the test's processor time the game needs: polls of
// the whole screen are spaced out.
const int POLL_MS = 250;

std::string run_folder;  // the unpacked game, the template prefix, the cases' folders

std::string game_folder() { return run_folder + "/game"; }
std::string template_prefix() { return run_folder + "/prefix"; }

// A program with extra NAME=value settings, as a line for the shell.
std::string env_line(const std::vector<std::string> &command, const std::vector<std::string> &settings)
{
    std::string line = "env";
    for (const std::string &word : settings)
        line += " " + quoted(word);
    for (const std::string &word : command)
        line += " " + quoted(word);
    return line;
}

// Runs a program with extra NAME=value settings and waits for it; its
// status. What it printed is shown only when it failed.
int run(const std::vector<std::string> &command, const std::vector<std::string> &settings = {})
{
    std::string line = env_line(command, settings);
    command_output result = run_command(line);
    if (result.status != 0)
        std::cerr << line << ": status " << result.status << "\n" << result.text;
    return result.status;
}

std::vector<std::string> wine_settings(const std::string &prefix)
{
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all,trace+msgbox", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

// Ends every Wine process of the prefix, the game's included; a prefix with
// none running has nothing to end.
void stop_wine(const std::string &prefix)
{
    run_command(env_line({VELKOR_WINESERVER, "-k"}, wine_settings(prefix)));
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

    std::chrono::steady_clock::time_point started;

    void start(const std::string &game_dir)
    {
        started = std::chrono::steady_clock::now();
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
bool still(Display *display)
{
    return wait_until_still(display, REST_X, REST_Y, WINE_STEP_LIMIT_S, QUIET_MS);
}

bool first_frame(Display *display)
{
    return wait_for_first_frame(display, WINE_START_LIMIT_S, POLL_MS);
}

bool first_frame_then_still(Display *display)
{
    return first_frame(display) && still(display);
}

// Seconds from `since` to the screen's last change, once it has stood still
// for QUIET_MS: how long the game's drawing took, as the player sees it.
// The screen is captured every 100 ms: that time is known to 100 ms.
double seconds_until_still(Display *display, std::chrono::steady_clock::time_point since)
{
    screen_shot shot;
    still_watch watch;
    watch.step_ms = 100;
    wait_for_still([&] { return screen_shot(display); }, shot, WINE_STEP_LIMIT_S - seconds_since(since), QUIET_MS,
                   nullptr, &watch);
    return std::chrono::duration<double>(watch.last_change - since).count();
}

// Keys are held longer than in the Linux tests: a pass of the game's loop
// takes far longer under Wine, and a press and release within one pass is lost.
const int KEY_HOLD_MS = 300;
// A button acts on its release, once the game has seen it down in a pass of
// its loop; it then waits, drawing nothing, for the release. Held this long,
// a press outlasts a pass even on a busy machine.
const int BUTTON_HOLD_MS = 1000;

bool press_until(Display *display, KeySym key, const std::function<bool()> &effect)
{
    return give_until_seen([&] { press_key(display, key, KEY_HOLD_MS); }, effect, WINE_INPUT_RETRY_S, 5, WINE_STEP_LIMIT_S);
}

// ---- the game's cursor, found and steered ----------------------------------------

// Where the game draws its cursor: the focus of the one frame of three black
// rings with its centre dot that lies wholly on the board. False when there is
// none, or more than one place fits (the frame over black floor).
bool find_cursor(const screen_shot &shot, int &focus_x, int &focus_y)
{
    const int SIZE = CELL_SIZE, RINGS = 3;
    std::vector<std::vector<int>> run_right(BOARD_H, std::vector<int>(BOARD_W + 1, 0));
    std::vector<std::vector<int>> run_down(BOARD_H + 1, std::vector<int>(BOARD_W, 0));
    auto black = [&](int x, int y) {
        colour p = shot.at(x, y);
        return p.r == 0 && p.g == 0 && p.b == 0;
    };
    for (int y = BOARD_H - 1; y >= 0; y--)
        for (int x = BOARD_W - 1; x >= 0; x--)
            if (black(x, y)) {
                run_right[y][x] = run_right[y][x + 1] + 1;
                run_down[y][x] = run_down[y + 1][x] + 1;
            }
    int found = 0;
    for (int y = 0; y + SIZE <= BOARD_H; y++)
        for (int x = 0; x + SIZE <= BOARD_W; x++) {
            if (run_right[y][x] < SIZE)
                continue;
            bool frame = black(x + SIZE / 2, y + SIZE / 2);
            for (int ring = 0; ring < RINGS && frame; ring++)
                frame = run_right[y + ring][x] >= SIZE && run_right[y + SIZE - 1 - ring][x] >= SIZE &&
                        run_down[y][x + ring] >= SIZE && run_down[y][x + SIZE - 1 - ring] >= SIZE;
            if (frame) {
                found++;
                focus_x = x + SIZE / 2;
                focus_y = y + SIZE / 2;
            }
        }
    return found == 1;
}

// The cursor where the game shows it once the board stands still.
bool still_cursor(Display *display, int &x, int &y)
{
    screen_shot shot(display);
    if (!wait_for_still_screen(display, shot, WINE_STEP_LIMIT_S, QUIET_MS / 4))
        return false;
    return find_cursor(shot, x, y);
}

// Under Wine the game's cursor follows DirectInput's relative motion, not the
// X pointer's place, and by a factor of its own (the library's acceleration
// makes it depend on each motion's size): the test steers it by what it sees.
// Each step is a relative motion toward the target, its size the distance
// left divided by the motion-to-pixels factor measured on the steps so far.
// Where the cursor cannot be seen (its frame partly off the board), it is
// taken to have moved by that factor from where it was last seen, and when it
// stays out of sight, or stops following, it is pushed into a known corner.
struct cursor_steering {
    Display *display;
    double gain_x = 2, gain_y = 2;
    bool known = false;
    int x = 0, y = 0;  // where the cursor was last seen, or is reckoned to be
    std::chrono::steady_clock::time_point released;  // the last click's button came up

    explicit cursor_steering(Display *d) : display(d) {}

    static int step_for(int distance, double gain)
    {
        int step = static_cast<int>(distance / gain);
        if (step == 0 && distance != 0)
            step = distance > 0 ? 1 : -1;
        return std::max(-80, std::min(80, step));
    }
    static void learn(double &gain, int step, int moved)
    {
        // Moves stopped by the screen's edge teach nothing.
        if (step != 0 && moved != 0 && (moved > 0) == (step > 0))
            gain = std::max(0.5, std::min(8.0, static_cast<double>(moved) / step));
    }

    // The X pointer from the bottom right to the top left by relative
    // motions, each of which carries the cursor at least as far: the screen's
    // edges stop it at the top left corner.
    void home()
    {
        XTestFakeMotionEvent(display, -1, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, 0);
        for (int push = 0; push < 6; push++) {
            XTestFakeRelativeMotionEvent(display, -200, -200, 0);
            XFlush(display);
            pause_ms(50);
        }
        known = true;
        x = 0;
        y = 0;
    }

    // One motion toward (tx, ty), and what it taught.
    void step_toward(int tx, int ty, int &stuck_steps)
    {
        int dx = step_for(tx - x, gain_x), dy = step_for(ty - y, gain_y);
        XTestFakeRelativeMotionEvent(display, dx, dy, 0);
        XFlush(display);
        int now_x, now_y;
        if (!still_cursor(display, now_x, now_y)) {
            x = std::max(0, std::min(SCREEN_WIDTH - 1, x + static_cast<int>(dx * gain_x)));
            y = std::max(0, std::min(SCREEN_HEIGHT - 1, y + static_cast<int>(dy * gain_y)));
            return;
        }
        learn(gain_x, dx, now_x - x);
        learn(gain_y, dy, now_y - y);
        stuck_steps = now_x == x && now_y == y ? stuck_steps + 1 : 0;
        x = now_x;
        y = now_y;
    }

    // Brings the cursor's focus within `slack` pixels of (tx, ty) and sees it
    // there on a still screen; false when a bounded number of steps does not.
    bool steer_to(int tx, int ty, int slack)
    {
        int unseen_steps = 0, stuck_steps = 0;
        for (int step = 0; step < 60; step++) {
            int seen_x, seen_y;
            if (still_cursor(display, seen_x, seen_y)) {
                known = true;
                unseen_steps = 0;
                x = seen_x;
                y = seen_y;
                if (std::abs(x - tx) <= slack && std::abs(y - ty) <= slack) {
                    // Seen again after a longer quiet: no motion was still on its way.
                    screen_shot shot(display);
                    if (wait_for_still_screen(display, shot, WINE_STEP_LIMIT_S, QUIET_MS) && find_cursor(shot, seen_x, seen_y) &&
                        seen_x == x && seen_y == y)
                        return true;
                    continue;
                }
            } else if (!known || ++unseen_steps == 3) {
                home();
                unseen_steps = 0;
            }
            step_toward(tx, ty, stuck_steps);
            // Now and then the game's input stops following the motions: a
            // push into the corner gets it going again.
            if (stuck_steps == 3) {
                home();
                stuck_steps = 0;
            }
        }
        return false;
    }

    // The cursor on the cell's lower right, where its frame leaves the
    // selection box's top and left sides in view.
    bool point_at_cell(cell c) { return steer_to(cell_click_x(c), cell_click_y(c), 10); }

    // Polls `effect` every `poll_ms` until it shows (true) or the screen has
    // stood still for QUIET_MS without it (false). Between the captures only
    // the effect is looked at: a capture of the whole screen costs the game
    // processor time.
    bool effect_before_rest(const std::function<bool()> &effect, int poll_ms)
    {
        bool seen = false;
        still_watch watch;
        watch.pause = [&](int ms) {
            for (int waited = 0; waited < ms; waited += poll_ms) {
                seen = effect();
                if (seen)
                    return false;
                pause_ms(poll_ms);
            }
            return true;
        };
        screen_shot shot;
        if (wait_for_still([&] { return screen_shot(display); }, shot, WINE_STEP_LIMIT_S, QUIET_MS, nullptr, &watch))
            return effect();
        return seen;
    }

    // A click where the cursor is, the cursor seen on the cell first; given
    // again only when the screen has come to rest without `effect`. On a
    // loaded machine the game can act on a click later still: steering the
    // cursor back takes seconds of still screens, and the effect is looked
    // for once more before another click, which would undo it.
    bool steer_and_click_until(cell c, const std::function<bool()> &effect, int poll_ms = POLL_MS)
    {
        for (int attempt = 1; attempt <= 3; attempt++) {
            bool pointed = point_at_cell(c);
            // A click judged lost may yet have acted, late: looked at again
            // before another is given, which would undo it.
            if (attempt > 1 && effect())
                return true;
            if (pointed) {
                press_button(display, 1, BUTTON_HOLD_MS);
                released = std::chrono::steady_clock::now();
                if (effect_before_rest(effect, poll_ms))
                    return true;
            }
            keep_evidence(c, attempt, pointed);
        }
        return false;
    }

    // What the screen showed when a click on `c` did not do what it should.
    void keep_evidence(cell c, int attempt, bool pointed)
    {
        std::cerr << "click on cell " << c.x << "," << c.y << ", attempt " << attempt << ": "
                  << (pointed ? "no effect" : "the cursor was not brought there") << "; cursor last at " << x << ","
                  << y << std::endl;
        keep_screen(screen_shot(display), "click-" + std::to_string(attempt));
    }
};

// The first frame, once it stands still, and the board it shows.
bool first_board(Display *display, grid &codes)
{
    // Wine's game has its cursor in the middle of the board until a motion
    // reaches it: the four cells under it read as unknown, and no pair picked
    // holds one.
    shown_board board_read;
    if (!first_frame_then_still(display) || !read_shown_board(screen_shot(display), board_read))
        return false;
    codes = board_read.codes;
    return true;
}

// Two movable cells off the last column and row (where the cursor's frame
// would leave the board), the first holding a piece, the second as near to it as
// can be and holding what `second_holds` asks for compared with the first.
bool pick_pair(const grid &codes, const std::function<bool(int, int)> &second_holds, cell &a, cell &b)
{
    int best = -1;
    for (int ax = 0; ax < BOARD_COLS - 1; ax++)
        for (int ay = 0; ay < BOARD_ROWS - 1; ay++) {
            if (!movable(codes, {ax, ay}) || codes[ax][ay] == TILE_EMPTY)
                continue;
            for (int bx = 0; bx < BOARD_COLS - 1; bx++)
                for (int by = 0; by < BOARD_ROWS - 1; by++) {
                    if ((bx == ax && by == ay) || !movable(codes, {bx, by}) ||
                        !second_holds(codes[ax][ay], codes[bx][by]))
                        continue;
                    int distance = std::abs(bx - ax) + std::abs(by - ay);
                    if (best < 0 || distance < best) {
                        best = distance;
                        a = {ax, ay};
                        b = {bx, by};
                    }
                }
        }
    return best >= 0;
}

// Two pieces for a swap that counts a move: both slide where the board has
// such a pair, else any two different cells.
bool pick_swap(const grid &codes, cell &a, cell &b)
{
    return pick_pair(codes, [](int first, int second) { return first != second && second != TILE_EMPTY; }, a, b) ||
           pick_pair(codes, [](int first, int second) { return first != second; }, a, b);
}

// Wine's message box on the screen: a window of the game's title that is
// mapped, dialog-sized (the game's own window fills the screen or, once it
// has let go of it, is gone) and drawn mostly in a dialog's light grey.
bool message_box_shown(Display *display)
{
    Window root = DefaultRootWindow(display);
    for (Window w : windows_named(display, root, "Velkor")) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable || a.width < 100 || a.height < 40 ||
            a.width > SCREEN_WIDTH / 2 || a.height > SCREEN_HEIGHT / 2)
            continue;
        int left, top;
        Window child;
        XTranslateCoordinates(display, w, root, 0, 0, &left, &top, &child);
        if (left < 0 || top < 0 || left + a.width > SCREEN_WIDTH || top + a.height > SCREEN_HEIGHT)
            continue;
        screen_shot box(display, left, top, a.width, a.height);
        long light = 0;
        for (int y = top; y < top + a.height; y++)
            for (int x = left; x < left + a.width; x++) {
                colour p = box.at(x, y);
                light += p.r > 180 && p.g > 180 && p.b > 180;
            }
        if (light * 2 > static_cast<long>(a.width) * a.height)
            return true;
    }
    return false;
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
    EXPECT_EQ(t.game->wait_for_exit(WINE_END_LIMIT_S), status);
}

const std::vector<windows_case> CASES = {
    {"AClickSelectsACellAndASecondClickThereCancelsIt", false,
     [](WindowsGame &t) {
         grid codes;
         ASSERT_TRUE(first_board(t.display(), codes));
         cell a, b;
         ASSERT_TRUE(pick_pair(codes, [](int, int) { return true; }, a, b)) << board_text(codes);
         cursor_steering cursor(t.display());
         auto box_only_at = [&](cell c) {
             screen_shot shot(t.display());
             return selected_cells(shot) == 1 && selected_at(shot, c);
         };
         ASSERT_TRUE(cursor.steer_and_click_until(a, [&] { return box_only_at(a); }))
             << "no box on cell " << a.x << "," << a.y << " after clicks there";
         EXPECT_TRUE(cursor.steer_and_click_until(a, [&] { return selected_cells(screen_shot(t.display())) == 0; }));
         EXPECT_EQ(shown_moves(status_strip(t.display())), 0);
     }},
    {"ASwapOfTwoDifferentCellsCountsOneMove", false,
     [](WindowsGame &t) {
         grid codes;
         ASSERT_TRUE(first_board(t.display(), codes));
         cell a, b;
         ASSERT_TRUE(pick_swap(codes, a, b)) << board_text(codes);
         cursor_steering cursor(t.display());
         ASSERT_TRUE(cursor.steer_and_click_until(a, [&] { return selected_at(screen_shot(t.display()), a); }));
         EXPECT_TRUE(cursor.steer_and_click_until(b, [&] { return shown_moves(status_strip(t.display())) == 1; }));
         std::cout << "[ wine     ] a swap of cells " << std::abs(a.x - b.x) + std::abs(a.y - b.y)
                   << " apart, " << (codes[b.x][b.y] == TILE_EMPTY ? 1 : 2) << " slides: "
                   << seconds_until_still(t.display(), cursor.released) << " s from the click to a still screen"
                   << std::endl;
         ASSERT_TRUE(still(t.display()));
         screen_shot after(t.display());
         EXPECT_EQ(shown_moves(after), 1);
         EXPECT_EQ(selected_cells(after), 0);
     }},
    {"OneSwapMoreThanLevelZeroAllowsBringsTheLossBox", false,
     [](WindowsGame &t) {
         grid codes;
         ASSERT_TRUE(first_board(t.display(), codes));
         // Two cells holding the same piece: every swap counts, and the
         // board, never solved, stays as it is, so no swap can win.
         cell a, b;
         ASSERT_TRUE(pick_pair(codes, [](int first, int second) { return first == second; }, a, b) ||
                     pick_pair(codes, [](int first, int second) { return first != second; }, a, b))
             << board_text(codes);
         cursor_steering cursor(t.display());
         const int losing_move = moves_allowed_at(0) + 1;
         int moves_under_box = -1;
         for (int move = 1; move < losing_move; move++) {
             ASSERT_TRUE(cursor.steer_and_click_until(a, [&] { return selected_at(screen_shot(t.display()), a); }))
                 << "move " << move;
             ASSERT_TRUE(cursor.steer_and_click_until(b, [&] { return shown_moves(status_strip(t.display())) == move; }))
                 << "move " << move;
         }
         ASSERT_TRUE(cursor.steer_and_click_until(a, [&] { return selected_at(screen_shot(t.display()), a); }));
         // The losing swap. The loss box it brings goes by itself within
         // seconds, unless a button is down when the game looks, as a
         // player's would be: so the button goes down again soon after it
         // comes up (up long enough for a pass of the game's loop to see it,
         // and down again long before the box looks), and the box is read at
         // leisure. The game acts on a release only; should it miss one,
         // nothing shows, and the button comes up again, for longer.
         ASSERT_TRUE(cursor.point_at_cell(b));
         auto box_shown = [&] { return shown_message(message_area(t.display())) == LOSS_MESSAGE; };
         button_down(t.display(), 1);
         bool box = false;
         for (int release = 0; release < 3 && !box; release++) {
             pause_ms(BUTTON_HOLD_MS);
             // A box come late, since the last look, is held already.
             box = box_shown();
             if (box)
                 break;
             button_up(t.display(), 1);
             pause_ms(KEY_HOLD_MS * (release + 1));
             button_down(t.display(), 1);
             screen_shot now(t.display());
             wait_for_still_screen(t.display(), now, WINE_STEP_LIMIT_S, QUIET_MS);
             box = box_shown();
         }
         moves_under_box = shown_moves(status_strip(t.display()));
         button_up(t.display(), 1);
         EXPECT_TRUE(box) << "no loss box after " << losing_move << " swaps";
         EXPECT_EQ(moves_under_box, losing_move);
         // Let go, the box ends the map: a new one at level 0, no move used.
         EXPECT_TRUE(wait_until(WINE_STEP_LIMIT_S, [&] {
             screen_shot shot(t.display());
             return shown_message(shot) == NO_MESSAGE && shown_moves(shot) == 0 && shown_level(shot) == 0;
         }, POLL_MS));
     }},
    {"FirstFrameShowsAThemedBoardAndTheStatusLines", false,
     [](WindowsGame &t) {
         ASSERT_TRUE(first_frame(t.display()));
         std::cout << "[ wine     ] first frame " << seconds_since(t.started) << " s after the start" << std::endl;
         ASSERT_TRUE(still(t.display()));
         screen_shot shot(t.display());
         EXPECT_GE(shown_theme(shot), 0);
         EXPECT_EQ(shown_level(shot), 0);
         EXPECT_EQ(shown_moves(shot), 0);
     }},
    {"TheArrowKeysAndEnterSelectAndSwapThenTheMouseTakesOver", false,
     [](WindowsGame &t) {
         grid codes;
         ASSERT_TRUE(first_board(t.display(), codes));
         cell a, b;
         ASSERT_TRUE(pick_swap(codes, a, b)) << board_text(codes);
         static const KeySym ARROWS[] = {XK_Left, XK_Right, XK_Up, XK_Down};
         auto walk_to = [&](cell c) {
             return walk_cursor_to(c, [&] { return screen_shot(t.display()); },
                                   [&](arrow_key k) { press_key(t.display(), ARROWS[k], KEY_HOLD_MS); },
                                   WINE_INPUT_RETRY_S, WINE_STEP_LIMIT_S);
         };
         // Enter at `a` shows there at once, the box over the cursor.
         bool selected = false;
         for (int attempt = 0; attempt < 3 && !selected; attempt++) {
             ASSERT_TRUE(walk_to(a)) << "the arrows never brought the cursor to cell " << a.x << "," << a.y;
             press_key(t.display(), XK_Return, KEY_HOLD_MS);
             selected = wait_until(WINE_INPUT_RETRY_S, [&] { return selected_under_cursor(screen_shot(t.display()), a); });
         }
         ASSERT_TRUE(selected) << "Enter never selected cell " << a.x << "," << a.y;
         ASSERT_TRUE(walk_to(b)) << "the arrows never brought the cursor to cell " << b.x << "," << b.y;
         EXPECT_TRUE(press_until(t.display(), XK_Return, [&] { return shown_moves(status_strip(t.display())) == 1; }))
             << "Enter on the second cell never counted the swap";
         ASSERT_TRUE(still(t.display()));
         EXPECT_EQ(selected_cells(screen_shot(t.display())), 0);
         // The mouse moved takes the cursor back from the keys, to wherever
         // the mouse has gone: a cell well away from the keys' last.
         cell mouse_cell = {b.x < BOARD_COLS / 2 ? BOARD_COLS - 3 : 2, b.y < BOARD_ROWS / 2 ? BOARD_ROWS - 3 : 2};
         cursor_steering cursor(t.display());
         EXPECT_TRUE(cursor.point_at_cell(mouse_cell))
             << "the mouse never took the cursor from the keys to cell " << mouse_cell.x << "," << mouse_cell.y;
     }},
    {"F2RaisesTheLevelByOneStep", false,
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
         ASSERT_TRUE(wait_until(WINE_START_LIMIT_S, [&] { return t.game->error_output().find("trace:msgbox") != std::string::npos; }));
         EXPECT_NE(t.game->error_output().find("Velkor cannot load the picture "), std::string::npos);
         EXPECT_NE(t.game->error_output().find("/generator.bmp: the file is missing."), std::string::npos);
         EXPECT_TRUE(wait_until(WINE_STEP_LIMIT_S, [&] { return message_box_shown(t.display()); }, POLL_MS))
             << "no message box on the screen";
         EXPECT_TRUE(give_until_seen([&] { press_key(t.display(), XK_Return, KEY_HOLD_MS); },
                                     [&] { return t.game->wait_for_exit(0) >= 0; }, WINE_INPUT_RETRY_S));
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
        for (const char *theme : THEME_FOLDERS)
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
