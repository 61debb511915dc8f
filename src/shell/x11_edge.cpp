// The game's edge on Linux: the quit signals, and the X display with the
// faults Xlib would otherwise meet by calling exit from inside the library.
#include "shell/edge.h"

#include <allegro.h>
#include <xalleg.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <pthread.h>
#include <sys/shm.h>
#include <unistd.h>

#include "board/board.h"

static sigset_t quit_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal_number);
    return signals;
}

// SIGTERM, SIGINT and SIGHUP wait pending while held; a thread started
// meanwhile keeps them held for good.
static void hold_quit_signals()
{
    sigset_t signals = quit_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

static void request_quit_on_signal(int)
{
    quit_requested = 1;
}

// The game's own handlers, over the library's: each sets quit_requested.
static void take_quit_signals()
{
    struct sigaction action = {};
    action.sa_handler = request_quit_on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

// A signal that came while they were held is taken at once.
static void release_quit_signals()
{
    sigset_t signals = quit_signals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// ---- the display ---------------------------------------------------------

static std::atomic<int> fault_noted{0}, fault_written{0};
static char fault_line[256];

// Runs inside Xlib, possibly on the library's input thread and with the
// library's lock held: it only notes the first fault and asks for a quit.
// Xlib's own handler formats its message the same way, from inside.
static int note_display_fault(Display *display, XErrorEvent *error)
{
    if (fault_noted.exchange(1) == 0) {
        char what[128] = "", number[16], request[64] = "";
        XGetErrorText(display, error->error_code, what, sizeof what);
        snprintf(number, sizeof number, "%d", error->request_code);
        XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
        snprintf(fault_line, sizeof fault_line, "the display refused a request: %s in %s", what, request);
        fault_written = 1;
    }
    quit_requested = 1;
    return 0;
}

// The screen's segment, should the server have gone while the screen mode was
// being set, before secure_screen_memory; only one this process created.
static void remove_screen_memory()
{
    struct shmid_ds segment;
    int segment_id = _xwin.shminfo.shmid;
    if (shmctl(segment_id, IPC_STAT, &segment) == 0 && segment.shm_cpid == getpid())
        shmctl(segment_id, IPC_RMID, nullptr);
}

// The connection is gone: nothing the library does from here can reach the
// server, and its shutdown would only trip over the dead connection. The
// screen's shared memory is marked for removal already, or here. Xlib calls
// this from whichever thread first finds the connection dead (a thread that
// finds it next waits on the first inside Xlib); since it never returns,
// Xlib's own exit step after it (the one XSetIOErrorExitHandler replaces) is
// never reached.
static int leave_on_lost_display(Display *)
{
    remove_screen_memory();
    static const char line[] = "velkor: lost the display\n";
    ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    _exit(1);
}

static Display *own_connection = nullptr;
static char refusal[256];

// Xlib tells no reason for a failed open; errno tells a refused connect,
// after which there is no server to wait for.
static const char *why_not_opened(const char *name, int cause)
{
    if (cause == ECONNREFUSED)
        snprintf(refusal, sizeof refusal, "no X server answers at DISPLAY=%s (%s)", name, strerror(cause));
    else
        snprintf(refusal, sizeof refusal, "the connection to DISPLAY=%s ended before it was set up", name);
    return refusal;
}

// A connection of the game's own, open until the library has opened its: a
// server that resets when its last client leaves (one without -noreset)
// hangs up on a connection made during its reset, and cannot reset while
// this one is open. Returns null when the display is open, or why it is
// not, naming the display tried.
static const char *hold_display()
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name)
        return "DISPLAY is not set";
    // A reset takes the server a few milliseconds; a second covers it on a
    // busy machine, and a player whose display truly refuses waits no longer.
    const int ATTEMPTS = 6, PAUSE_US = 200000;
    for (int attempt = 1;; attempt++) {
        errno = 0;
        own_connection = XOpenDisplay(nullptr);
        if (own_connection)
            return nullptr;
        int cause = errno;
        if (cause == ECONNREFUSED || attempt == ATTEMPTS)
            return why_not_opened(name, cause);
        usleep(PAUSE_US);
    }
}

static void let_go_of_display()
{
    if (own_connection)
        XCloseDisplay(own_connection);
    own_connection = nullptr;
}

// A refused request is noted and ends the game in order; a lost connection
// ends the process at once.
static void watch_display()
{
    XSetErrorHandler(note_display_fault);
    XSetIOErrorHandler(leave_on_lost_display);
}

const char *edge_failure()
{
    if (!fault_noted)
        return nullptr;
    return fault_written ? fault_line : "the display refused a request";
}

void edge_screen_set()
{
    if (!_xwin.display || !_xwin.use_shm)
        return;
    XLOCK();
    // The server attaches the segment when it handles the mode's attach
    // request; a round trip makes sure it has before the segment is marked.
    XSync(_xwin.display, False);
    int segment_id = _xwin.shminfo.shmid;
    struct shmid_ds segment;
    bool server_attached = shmctl(segment_id, IPC_STAT, &segment) == 0 && segment.shm_nattch >= 2;
    if (server_attached) {
        segment.shm_perm.mode = 0600;
        shmctl(segment_id, IPC_SET, &segment);
        shmctl(segment_id, IPC_RMID, nullptr);
    }
    XUNLOCK();
}

// ---- the game's calls ------------------------------------------------------

const char *edge_start()
{
    hold_quit_signals();
    // Xlib keeps the handlers for every connection, so they go in before
    // the library opens its own.
    watch_display();
    return hold_display();
}

void edge_take_quit_requests()
{
    let_go_of_display();
    take_quit_signals();
    release_quit_signals();
}

// X draws every frame as the library sends it.
void edge_show_frame()
{
}

void edge_finish()
{
    hold_quit_signals();
}
