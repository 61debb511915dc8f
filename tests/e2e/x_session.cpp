/*
 * Runs an X server and the game as child processes, then drives and observes the game from
 * outside. The server reports its display number through a pipe; that number names the display
 * which both the test's Xlib connection and the game's DISPLAY use. Input goes to the server as
 * XTest events, flushed at once, and captures read the root window back into an array of colours.
 * The game's error output and its message boxes land in files of a scratch folder, read on demand.
 * Each child must be waited for once, so the process id and the done flag record whether that is
 * still due.
 */
#include "x_session.h"

#include "child.h"
#include "read_file.h"
#include "screen_reading.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// ---- X servers ------------------------------------------------------------

int start_display_server(const std::vector<std::string> &command, const std::string &log, pid_t &pid)
{
    pid = -1;
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid = fork_dying_with_test();
    if (pid == 0) {
        close(fds[0]);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        // This copy owns the strings that argv points into, so it has to live until execvp. The
        // write end of the pipe stays open across the exec, and its number goes on the command
        // line for the server to write to.
        std::vector<std::string> words = command;
        words.push_back("-displayfd");
        words.push_back(std::to_string(fds[1]));
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The test's own copy of the write end has to go first: while it is open, the read below would
    // never see end of file if the server died without answering.
    close(fds[1]);
    // The server writes the number and then a newline, in separate writes:
    // read up to the newline, or it dies writing into a closed pipe.
    std::string answer;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        answer += c;
    close(fds[0]);
    // The bytes "99" and a newline return 99; end of file before any digit returns -1.
    return answer.empty() ? -1 : atoi(answer.c_str());
}

Display *open_display_within(const std::string &name, double seconds)
{
    Display *connection = nullptr;
    wait_until(seconds, [&] { return (connection = XOpenDisplay(name.c_str())) != nullptr; }, 50);
    return connection;
}

xvfb_server::xvfb_server(int width, int height, int depth)
{
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    number = start_display_server({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, "/dev/null", pid);
    // Without a number there is nothing to connect to: connection stays null and running() is
    // false, while pid may still hold a process for the destructor to end.
    if (number >= 0)
        connection = open_display_within(display_name(), SERVER_START_S);
}

// Connection and pid are reset through their references, so a second call, as when the destructor
// follows kill_now(), finds nothing left to close or signal.
void stop_display_server(Display *&connection, pid_t &pid, int number, int signal_number)
{
    // Closed while the server still lives, since Xlib by default exits the whole process when it
    // finds its connection broken.
    if (connection)
        XCloseDisplay(connection);
    connection = nullptr;
    // The guard matters: kill() with -1 would signal every process the user may signal.
    if (pid > 0) {
        kill(pid, signal_number);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
    // A server killed outright leaves its lock file and socket behind; one
    // asked to end takes them away itself.
    if (number >= 0 && signal_number == SIGKILL) {
        std::error_code ignored;
        std::filesystem::remove("/tmp/.X" + std::to_string(number) + "-lock", ignored);
        std::filesystem::remove("/tmp/.X11-unix/X" + std::to_string(number), ignored);
    }
}

xvfb_server::~xvfb_server()
{
    stop_display_server(connection, pid, number, SIGTERM);
}

void xvfb_server::kill_now()
{
    stop_display_server(connection, pid, number, SIGKILL);
}

// ---- captures ---------------------------------------------------------------

screen_shot::screen_shot(Display *display) : screen_shot(display, 0, 0, INT_MAX, INT_MAX) {}

screen_shot::screen_shot(Display *display, int left, int top, int width, int height)
{
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    w = attributes.width;
    h = attributes.height;
    // The array always covers the whole root window, so pixels keep their screen coordinates and
    // whatever lies outside the requested area stays black.
    pixels.assign((size_t)w * h, colour{0, 0, 0});
    left = std::max(0, std::min(left, w));
    top = std::max(0, std::min(top, h));
    // With left already within 0 to w the subtraction can't overflow, and INT_MAX means "to the
    // edge". On a root 1024 wide, left 1000 and width 100 leave 24 columns.
    width = std::min(width, w - left);
    height = std::min(height, h - top);
    if (width <= 0 || height <= 0)
        return;
    XImage *image = XGetImage(display, root, left, top, width, height, AllPlanes, ZPixmap);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Eight bits per channel, red highest: 0xff8000 becomes 255, 128, 0.
            unsigned long p = XGetPixel(image, x, y);
            pixels[(size_t)(top + y) * w + left + x] = {(int)(p >> 16 & 255), (int)(p >> 8 & 255), (int)(p & 255)};
        }
    XDestroyImage(image);
}

// ---- the game -----------------------------------------------------------------

game_run::game_run(const std::string &display_name, const std::string &working_dir, const std::string &program,
                   const std::vector<std::string> &environment, const std::function<bool()> &enter)
{
    // Written before the fork, so the script is complete when the game looks for it. It finds its
    // own folder through $0 and appends one line per argument to "messages" there.
    std::ofstream recorder(scratch.path() + "/xmessage");
    recorder << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$(dirname \"$0\")/messages\"\n";
    recorder.close();
    chmod((scratch.path() + "/xmessage").c_str(), 0755);

    pid = fork_dying_with_test();
    if (pid == 0) {
        int err = open((scratch.path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        // A start that fails here is the tests' own, not the game's: said so
        // in the game's error output, where every failing case shows it.
        if (enter && !enter()) {
            dprintf(2, "%s could not enter the game's namespaces\n", HARNESS_FAILURE);
            _exit(125);
        }
        if (chdir(working_dir.c_str()) != 0) {
            dprintf(2, "%s could not change into %s: %s\n", HARNESS_FAILURE, working_dir.c_str(), strerror(errno));
            _exit(126);
        }
        if (display_name.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display_name.c_str(), 1);
        // The scratch folder comes first, so its xmessage is found ahead of an installed one. Only
        // the child's environment changes.
        std::string path = scratch.path() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        // putenv() keeps the pointer it is given, hence the copy that is not freed. These settings
        // come last and so override the DISPLAY and PATH set above.
        for (const std::string &setting : environment)
            putenv(strdup(setting.c_str()));
        // A relative program path is resolved from working_dir, as the chdir has already happened.
        // execl returns only when it fails.
        execl(program.c_str(), "velkor", (char *)nullptr);
        dprintf(2, "%s could not run %s: %s\n", HARNESS_FAILURE, program.c_str(), strerror(errno));
        _exit(127);
    }
}

int game_run::wait_for_exit(double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done) {
        int got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            done = true;
            break;
        }
        // Checked after waitpid, so even a limit of 0 seconds collects a game that has already
        // ended.
        if (std::chrono::steady_clock::now() > until)
            return -1;
        pause_ms(10);
    }
    // A game killed by signal 11 gives 139. The stored status serves later calls, as a process can
    // be waited for only once.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<int> shared_memory_created_by(pid_t creator)
{
    std::vector<int> segments;
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    // Skips the row of column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key, id, perms, size, creator_pid;
        if (fields >> key >> id >> perms >> size >> creator_pid && creator_pid == creator)
            segments.push_back((int)id);
    }
    return segments;
}

std::string ending(int status)
{
    if (status < 0)
        return "still running";
    // 139 gives signal 11 and "killed by SEGV"; a number without a signal name, such as 255 - 128
    // = 127, falls through to "status 255".
    const char *signal_name = status > 128 ? sigabbrev_np(status - 128) : nullptr;
    if (signal_name)
        return std::string("killed by ") + signal_name;
    return "status " + std::to_string(status);
}

bool shared_memory_freed(pid_t creator)
{
    for (int look = 0; look < 100; look++) {
        if (shared_memory_created_by(creator).empty())
            return true;
        pause_ms(50);
    }
    return false;
}

// A game that does not end by itself is killed; an abnormal end leaves its
// shared-memory segments behind, so free those the game created.
void game_run::kill_and_clean()
{
    kill(pid, SIGKILL);
    // Once the game has been waited for it can create no more segments, so the list below is
    // final.
    waitpid(pid, &status, 0);
    done = true;
    for (int segment : shared_memory_created_by(pid))
        shmctl(segment, IPC_RMID, nullptr);
}

game_run::~game_run()
{
    // The zero-second wait first collects a game that ended unnoticed; only one still running is
    // killed.
    if (pid > 0 && !done && wait_for_exit(0) < 0)
        kill_and_clean();
}

std::string game_run::messages() const
{
    return read_file(scratch.path() + "/messages");
}

std::string game_run::error_output() const
{
    return read_file(scratch.path() + "/stderr");
}

// ---- input ----------------------------------------------------------------------

void key_down(Display *display, KeySym key)
{
    // XTest takes keycodes, so the symbol is looked up in the server's keyboard map. No modifier
    // is pressed along with it.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
    // Xlib buffers requests; unflushed, the press could reach the server only after the caller's
    // pause.
    XFlush(display);
}

void key_up(Display *display, KeySym key)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, 0);
    XFlush(display);
}

void press_key(Display *display, KeySym key, int hold_ms)
{
    key_down(display, key);
    pause_ms(hold_ms);
    key_up(display, key);
}

void move_pointer(Display *display, int x, int y)
{
    XTestFakeMotionEvent(display, 0, x, y, 0);
    XFlush(display);
}

void button_down(Display *display, int button)
{
    XTestFakeButtonEvent(display, button, True, 0);
    XFlush(display);
}

void button_up(Display *display, int button)
{
    XTestFakeButtonEvent(display, button, False, 0);
    XFlush(display);
}

void press_button(Display *display, int button, int hold_ms)
{
    button_down(display, button);
    pause_ms(hold_ms);
    button_up(display, button);
}

void click(Display *display, int x, int y, int button)
{
    // The server hands the game the motion before the press, in the order
    // they were made: the game has the pointer's place when it sees the button.
    move_pointer(display, x, y);
    press_button(display, button);
}

// ---- windows ----------------------------------------------------------------------

std::vector<Window> windows_named(Display *display, Window under, const char *name)
{
    std::vector<Window> found;
    char *title = nullptr;
    // A window comes before its descendants in the result, and siblings follow in XQueryTree's
    // order, bottom of the stack first.
    if (XFetchName(display, under, &title) && title) {
        if (strcmp(title, name) == 0)
            found.push_back(under);
        XFree(title);
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; i++) {
            std::vector<Window> below = windows_named(display, children[i], name);
            found.insert(found.end(), below.begin(), below.end());
        }
        if (children)
            XFree(children);
    }
    return found;
}

void ask_to_close(Display *display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

Window find_window_named(Display *display, Window under, const char *name)
{
    std::vector<Window> found = windows_named(display, under, name);
    return found.empty() ? 0 : found.front();
}
