// Whole games in a row on one X server that behaves like a desktop's
// (-noreset), each given a random burst of a player's input and ended with
// ESC held; and the X server killed under games at random moments of their
// start-up and play. Every game must start, end as it should within
// END_LIMIT_S and leave no shared-memory segment. A game that does not is
// kept: its stderr, and a gdb backtrace of its core or of the hung process.
//
// VELKOR_STRESS_GAMES and VELKOR_STRESS_KILLS set how many (the short forms
// below by default); VELKOR_STRESS_BINARY runs another build of the game (the
// sanitizer build's); VELKOR_STRESS_LOGS keeps what failing games left;
// VELKOR_STRESS_SEED replays a run.
// gtest before Xlib, whose macros (None, Bool) its templates would trip over.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "command.h"
#include "game_endings.h"
#include "gfx/tileset.h"
#include "scratch_folder.h"
#include "screen_reading.h"
#include "x_session.h"

namespace fs = std::filesystem;

// ESC ends a game within a second or two. In help mode the scramble of a new
// map pauses on every node of every check until a swap breaks the network,
// and ESC does not cut those pauses short: such an ending can take longer
// than ENDING_S. Those are counted; only END_LIMIT_S, which catches a hang,
// fails a game.
const double ENDING_S = 10;
const int SHORT_GAMES = 20, SHORT_KILLS = 10;
const int MAX_PLAY_MS = 3000;
const int BUSY_BLOCK = 10;       // games in a row with, then without, a busy core
const int PROGRESS_EVERY = 50;  // a tally so far, for a long run stopped early

static int setting(const char *name, int otherwise)
{
    const char *value = getenv(name);
    return value && *value ? atoi(value) : otherwise;
}

static std::string game_binary()
{
    const char *binary = getenv("VELKOR_STRESS_BINARY");
    return binary && *binary ? binary : VELKOR_BINARY;
}

static std::mt19937 &random_source()
{
    static std::mt19937 source = [] {
        unsigned seed = (unsigned)setting("VELKOR_STRESS_SEED", (int)time(nullptr));
        std::cout << "[ stress   ] seed " << seed << std::endl;
        return std::mt19937(seed);
    }();
    return source;
}

static int random_below(int limit)
{
    return (int)(random_source()() % (unsigned)limit);
}

// ---- where a game runs, and what a failed one leaves ----------------------

// A working folder of the game's own, with the themes linked in, so that a
// core it dumps lands there and nowhere in the source tree.
struct game_folder {
    game_folder()
    {
        for (const char *theme : THEME_FOLDERS)
            fs::create_directory_symlink(fs::path(VELKOR_ASSETS_DIR) / theme, fs::path(path) / theme);
    }
    scratch_folder folder{"velkor-stress"};
    const std::string path = folder.path();
};

static std::string logs_folder()
{
    const char *logs = getenv("VELKOR_STRESS_LOGS");
    std::string folder = logs && *logs ? logs : "/tmp/velkor-stress-logs";
    fs::create_directories(folder);
    return folder;
}

// Every thread's stack and, when the first waits on a lock, who holds it.
static std::string run_gdb(const std::string &arguments)
{
    return run_command("gdb -batch -nx -ex 'info threads' -ex 'thread apply all bt' -ex 'thread 1' "
                       "-ex 'frame function ___pthread_mutex_lock' -ex 'print mutex->__data' " +
                       arguments).text;
}

// Keeps what tells why a game ended as it did: its stderr, and the stacks of
// its threads from its core (a crash) or from the process itself (a hang,
// still running here). Returns the log's path.
static std::string keep_evidence(const std::string &what, game_run &game, const game_folder &folder, bool hung)
{
    std::string log = logs_folder() + "/" + what.substr(0, what.find(':')) + "-" + std::to_string(game.process_id()) + ".log";
    std::ofstream out(log);
    out << what << "\n--- stderr\n" << game.error_output() << "\n--- threads\n";
    if (hung)
        out << run_gdb(game_binary() + " -p " + std::to_string(game.process_id()));
    else if (fs::exists(folder.path + "/core"))
        out << run_gdb(game_binary() + " " + folder.path + "/core");
    else
        out << "(no core)\n";
    return log;
}

static double slowest_ending_s = 0;
static int slow_endings = 0;  // over ENDING_S

// The slowest ESC so far, and how many took over ENDING_S, for a tally's line.
static std::string endings_so_far()
{
    if (slowest_ending_s <= 0)
        return "";
    return " ESC to exit at most " + std::to_string(slowest_ending_s) + " s, " + std::to_string(slow_endings) +
           " over " + std::to_string((int)ENDING_S) + " s";
}

// ---- a player's input ---------------------------------------------------------

static void tap(Display *display, KeySym key)
{
    press_key(display, key, 20 + random_below(130));
}

static void click_random_cell(Display *display)
{
    move_pointer(display, random_below(16) * 64 + 8 + random_below(48), random_below(11) * 64 + 8 + random_below(48));
    pause_ms(10 + random_below(40));
    press_button(display, 1 + random_below(3), 20 + random_below(130));
}

static void hold_r(Display *display)
{
    press_key(display, XK_r, 200 + random_below(1300));
}

struct input_kind {
    const char *name;
    int weight;
    void (*give)(Display *);
};

const input_kind INPUT_KINDS[] = {
    {"F1", 1, [](Display *d) { tap(d, XK_F1); }},
    {"F2", 2, [](Display *d) { tap(d, XK_F2); }},
    {"SPACE", 2, [](Display *d) { tap(d, XK_space); }},
    {"F3", 2, [](Display *d) { tap(d, XK_F3); }},
    {"R tap", 2, [](Display *d) { tap(d, XK_r); }},
    {"R held", 1, hold_r},
    {"click", 8, click_random_cell},
};

static void give_random_input(Display *display)
{
    int total = 0;
    for (const input_kind &kind : INPUT_KINDS)
        total += kind.weight;
    int pick = random_below(total);
    for (const input_kind &kind : INPUT_KINDS) {
        if (pick < kind.weight) {
            kind.give(display);
            return;
        }
        pick -= kind.weight;
    }
}

static void play_for(Display *display, int ms)
{
    auto start = std::chrono::steady_clock::now();
    while (seconds_since(start) * 1000 < ms)
        give_random_input(display);
}

// ---- a core kept busy --------------------------------------------------------

// Another program spinning on a core, as a desktop's other work would.
class busy_core {
public:
    busy_core()
    {
        pid = fork_dying_with_test();
        if (pid == 0) {
            for (volatile unsigned spin = 0;; spin++)
                ;
        }
    }
    ~busy_core()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

private:
    pid_t pid = -1;
};

// ---- whole games ---------------------------------------------------------------


// What the player may still hold when ESC goes down: nothing, R (a check
// then shows its count and waits for the release) or a mouse button over a
// cell (a click acts on its release).
struct held_input {
    const char *name;
    void (*down)(Display *);
    void (*up)(Display *);
};

const held_input HELD_AT_ESC[] = {
    {"nothing", [](Display *) {}, [](Display *) {}},
    {"R", [](Display *d) { key_down(d, XK_r); }, [](Display *d) { key_up(d, XK_r); }},
    {"a button", [](Display *d) { button_down(d, 1); }, [](Display *d) { button_up(d, 1); }},
};

// ESC held until the game ends, now and then with R or a button held from
// just before it and let go soon after ESC went down (while either is held
// the game waits for its release, by design, and ESC waits with it); every
// key and button goes up again whatever happened.
static int end_with_escape(Display *display, game_run &game, std::string *what_was_held = nullptr)
{
    const held_input &held = HELD_AT_ESC[random_below(4) == 0 ? 1 + random_below(2) : 0];
    if (what_was_held)
        *what_was_held = held.name;
    held.down(display);
    pause_ms(random_below(300));
    auto pressed = std::chrono::steady_clock::now();
    key_down(display, XK_Escape);
    pause_ms(random_below(300));
    held.up(display);
    int status = game.wait_for_exit(END_LIMIT_S);
    key_up(display, XK_Escape);
    double took = seconds_since(pressed);
    slowest_ending_s = std::max(slowest_ending_s, took);
    slow_endings += took > ENDING_S;
    return status;
}

// One game: the verdict, "status 0" when all went as it should.
static std::string one_game(xvfb_server &x)
{
    game_folder folder;
    // The sanitizer build's reports (a leak at exit included) end the game
    // with a status other than 0 and its stack on stderr.
    game_run game(x.display_name(), folder.path, game_binary(), {"UBSAN_OPTIONS=print_stacktrace=1"});
    move_pointer(x.display(), REST_X, REST_Y);
    if (!wait_for_first_frame(x.display(), START_LIMIT_S)) {
        int status = game.wait_for_exit(0);
        std::string verdict = status < 0 ? "no first frame" : "ended before its first frame, " + ending(status);
        screen_shot(x.display()).save_ppm(logs_folder() + "/start-" + std::to_string(game.process_id()) + ".ppm");
        ADD_FAILURE() << verdict << ": " << keep_evidence("start: " + verdict, game, folder, status < 0);
        return verdict;
    }
    play_for(x.display(), random_below(MAX_PLAY_MS + 1));
    std::string held;
    int status = end_with_escape(x.display(), game, &held);
    std::string verdict = ending(status);
    if (status != 0 || !game.error_output().empty()) {
        if (status == 0)
            verdict += " with stderr";
        verdict += " (" + held + " held at ESC)";
        screen_shot(x.display()).save_ppm(logs_folder() + "/game-" + std::to_string(game.process_id()) + ".ppm");
        ADD_FAILURE() << verdict << ": " << keep_evidence("game: " + verdict, game, folder, status < 0);
        return verdict;
    }
    if (!shared_memory_freed(game.process_id())) {
        ADD_FAILURE() << "shared memory left by game " << game.process_id();
        return "segment left";
    }
    return verdict;
}

TEST(Stress, WholeGamesStartAndEndInOrderWithEscape)
{
    const int games = setting("VELKOR_STRESS_GAMES", SHORT_GAMES);
    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);  // the games inherit it
    xvfb_server x(1024, 768);
    ASSERT_TRUE(x.running());
    tally counts;
    auto start = std::chrono::steady_clock::now();
    for (int game = 0; game < games; game++) {
        bool busy = game / BUSY_BLOCK % 2 == 1;
        std::unique_ptr<busy_core> spinner(busy ? new busy_core : nullptr);
        counts[one_game(x)]++;
        if ((game + 1) % PROGRESS_EVERY == 0)
            report_tally(std::to_string(game + 1) + " games so far", counts,
                         " in " + std::to_string((int)seconds_since(start)) + " s;" + endings_so_far());
    }
    report_tally(std::to_string(games) + " games on " + game_binary(), counts,
                 " in " + std::to_string((int)seconds_since(start)) + " s;" + endings_so_far());
    EXPECT_EQ(counts[ending(0)], games);
}

// ---- the X server killed under a game -------------------------------------------

// Kills the server at a random moment: within the game's start-up (up to
// 300 ms after exec), or in play after its first frame, amid the player's
// input. The game must end with status 1 and say why in one line.
static std::string one_lost_server()
{
    game_folder folder;
    bool in_play = random_below(2) == 1;
    auto until_kill = [&](Display *display) {
        if (in_play)
            play_for(display, random_below(2000));
        else
            pause_ms(random_below(300));
    };
    return kill_server_under_game(in_play, until_kill, folder.path, game_binary(),
                                  [&](game_run &game, const std::string &verdict) {
                                      std::cerr << keep_evidence("lost-server: " + verdict, game, folder,
                                                                 !game.exited())
                                                << std::endl;
                                  });
}

TEST(Stress, AKilledServerEndsEveryGameAtOnceWithOne)
{
    const int kills = setting("VELKOR_STRESS_KILLS", SHORT_KILLS);
    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
    tally counts;
    auto start = std::chrono::steady_clock::now();
    for (int kill_number = 0; kill_number < kills; kill_number++) {
        counts[one_lost_server()]++;
        if ((kill_number + 1) % PROGRESS_EVERY == 0)
            report_tally(std::to_string(kill_number + 1) + " servers killed so far", counts,
                         " in " + std::to_string((int)seconds_since(start)) + " s");
    }
    report_tally(std::to_string(kills) + " servers killed under " + game_binary(), counts,
                 " in " + std::to_string((int)seconds_since(start)) + " s");
    EXPECT_EQ(counts[LOST_THE_DISPLAY] + counts[NEVER_HAD_A_DISPLAY], kills);
}

// ---- a display that hangs up while connecting ---------------------------------

// A display of its own number in front of a real X server, that hangs up on
// its first `hang_ups` connections once their set-up request is in, as a
// server resetting after its last client left does, and passes every later
// connection on to the real server.
class hanging_up_display {
public:
    hanging_up_display(const xvfb_server &real, int hang_ups)
    {
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address;
        for (number = 4000; number < 4100; number++)
            if (bind(listener, (sockaddr *)&address, address_of(number, true, address)) == 0)
                break;
        listen(listener, 8);
        std::string server = real.display_name().substr(1);
        pid = fork_dying_with_test();
        if (pid == 0) {
            signal(SIGCHLD, SIG_IGN);
            serve(listener, hang_ups, atoi(server.c_str()));
        }
        close(listener);
    }
    ~hanging_up_display()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string display_name() const { return ":" + std::to_string(number); }

private:
    pid_t pid = -1;
    int number = 0;

    // A display's socket: the abstract one, which Xlib tries first, or the
    // one in /tmp. An abstract name is as long as the length given says.
    static socklen_t address_of(int display, bool abstract, sockaddr_un &address)
    {
        address = {};
        address.sun_family = AF_UNIX;
        std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
        path.copy(address.sun_path + (abstract ? 1 : 0), sizeof address.sun_path - 2);
        return (socklen_t)(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    }

    static void pass_on(int a, int b)
    {
        pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buffer[65536];
        while (poll(ends, 2, -1) > 0) {
            for (int side = 0; side < 2; side++) {
                if (!ends[side].revents)
                    continue;
                ssize_t got = read(ends[side].fd, buffer, sizeof buffer);
                if (got <= 0)
                    return;
                for (ssize_t sent = 0; sent < got;) {
                    ssize_t put = write(ends[1 - side].fd, buffer + sent, got - sent);
                    if (put <= 0)
                        return;
                    sent += put;
                }
            }
        }
    }

    [[noreturn]] static void serve(int listener, int hang_ups, int server)
    {
        for (int connection = 0;; connection++) {
            int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                _exit(1);
            if (connection < hang_ups) {
                char request[64];
                ssize_t got = read(client, request, sizeof request);
                (void)got;
                close(client);
                continue;
            }
            if (fork_dying_with_test() == 0) {
                int real = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address;
                if (connect(real, (sockaddr *)&address, address_of(server, false, address)) == 0)
                    pass_on(client, real);
                _exit(0);
            }
            close(client);
        }
    }
};

// A server that hangs up once (resetting when the game connects) costs the
// player a moment, not the game.
TEST(RefusedStart, AServerThatHangsUpWhileConnectingIsTriedAgain)
{
    xvfb_server x(1024, 768);
    ASSERT_TRUE(x.running());
    hanging_up_display front(x, 1);
    game_run game(front.display_name(), VELKOR_ASSETS_DIR, game_binary());
    ASSERT_TRUE(wait_for_first_frame(x.display(), START_LIMIT_S)) << game.error_output();
    EXPECT_EQ(ending(end_with_escape(x.display(), game)), ending(0)) << game.error_output();
}

// One that always hangs up is given up on within seconds, and named.
TEST(RefusedStart, AServerThatAlwaysHangsUpIsNamedAndGivenUpOn)
{
    xvfb_server x(1024, 768);
    ASSERT_TRUE(x.running());
    hanging_up_display front(x, 1000);
    game_run game(front.display_name(), VELKOR_ASSETS_DIR, game_binary());
    EXPECT_EQ(ending(game.wait_for_exit(START_LIMIT_S)), ending(1));
    EXPECT_EQ(game.error_output(), "velkor: cannot open a display: the connection to DISPLAY=" +
                                       front.display_name() + " ended before it was set up\n");
}
