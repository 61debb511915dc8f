// A real X server (Xvfb) for the end-to-end tests, the game started in it,
// real input through XTest and screen captures read back through Xlib.
#pragma once

#include <X11/Xlib.h>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "scratch_folder.h"
#include "screen_shot.h"
#include "time_limits.h"

// Starts the X server `command` (its program, then its arguments) on a
// display number it picks itself, free by construction (-displayfd), its
// output into `log`; the server dies with the test. Returns the number, or
// -1 when the server never told it; `pid` is the server's process, or -1.
int start_display_server(const std::vector<std::string> &command, const std::string &log, pid_t &pid);

// A connection to `name`, tried until the server takes it or `seconds` pass;
// null then.
Display *open_display_within(const std::string &name, double seconds);

// Closes `connection`, ends the server `pid` with the signal and waits for
// it, and takes away what a server killed outright leaves of display `number`.
void stop_display_server(Display *&connection, pid_t &pid, int number, int signal_number);

// Xvfb on a display number the server picks itself (free by construction).
class xvfb_server {
public:
    xvfb_server(int width, int height, int depth = 24);
    ~xvfb_server();
    // Kills the server, as a crash or a lost session would (the test's own
    // connection is closed first).
    void kill_now();
    std::string display_name() const { return ":" + std::to_string(number); }
    Display *display() const { return connection; }
    bool running() const { return connection != nullptr; }

private:
    pid_t pid = -1;
    int number = -1;
    Display *connection = nullptr;
};

// What a start that failed in the tests' own code, before the game ran,
// writes at the head of the game's error output, with the reason after it.
const char HARNESS_FAILURE[] = "velkor's tests:";

// The game binary, started with a working directory and an environment of the
// test's choosing. A fake `xmessage` first on PATH records every message box.
class game_run {
public:
    // display_name empty: DISPLAY is removed from the environment. `program`
    // is the game binary unless a test starts another way in (an installed
    // launcher, say); `environment` holds extra NAME=value settings. `enter`,
    // when given, runs in the game's process before anything else of it
    // (its stderr is open by then): to put it in a desktop's namespaces,
    // say; false from it ends the process with status 125.
    game_run(const std::string &display_name, const std::string &working_dir,
             const std::string &program = VELKOR_BINARY, const std::vector<std::string> &environment = {},
             const std::function<bool()> &enter = nullptr);
    ~game_run();
    // Waits up to `seconds` for the game to end; returns its exit status, or -1
    // when it is still running (the destructor then kills it and frees its
    // shared memory).
    int wait_for_exit(double seconds);
    bool exited() const { return done; }
    pid_t process_id() const { return pid; }
    std::string messages() const;    // every argument xmessage was called with
    std::string error_output() const;
    // The game never ran: its start failed in the tests' own code (the
    // reason is in error_output()), whatever the status says.
    bool start_failed() const { return error_output().rfind(HARNESS_FAILURE, 0) == 0; }

private:
    pid_t pid = -1;
    bool done = false;
    int status = -1;
    scratch_folder scratch{"velkor-e2e"};  // the fake xmessage, its record and the game's stderr
    void kill_and_clean();
};

// Shared-memory segments a process created that still exist: the game gives
// its segment back on an orderly exit, and an abnormal end leaves it behind.
std::vector<int> shared_memory_created_by(pid_t creator);

// The game's segments are freed once the X server has let go of them too,
// which the server does when it sees the game's connection close: polled
// for up to five seconds.
bool shared_memory_freed(pid_t creator);

// How a game ended, for messages and tallies: "status 0", "killed by SEGV",
// or "still running" for a negative status.
std::string ending(int status);

// What a window manager sends when the player clicks the window's close button.
void ask_to_close(Display *display, Window window);

// The first window at or below `under` whose title is `name`, or 0; and all of them.
Window find_window_named(Display *display, Window under, const char *name);
std::vector<Window> windows_named(Display *display, Window under, const char *name);

// XTest input, held long enough for a polling loop to see it.
void press_key(Display *display, KeySym key, int hold_ms = 100);
// A key held down until key_up, for input the game must see held across a wait.
void key_down(Display *display, KeySym key);
void key_up(Display *display, KeySym key);
void move_pointer(Display *display, int x, int y);
void click(Display *display, int x, int y, int button = 1);
// A button pressed and released where the pointer is, held `hold_ms` between.
void press_button(Display *display, int button = 1, int hold_ms = 100);
// A button held down until button_up, for a click the game must see held.
void button_down(Display *display, int button = 1);
void button_up(Display *display, int button = 1);
