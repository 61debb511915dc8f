#include "shell/x11_edge.h"

#include <allegro.h>
#include <xalleg.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/shm.h>
#include <sys/stat.h>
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

void hold_quit_signals()
{
    sigset_t signals = quit_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

static void request_quit_on_signal(int)
{
    quit_requested = 1;
}

void take_quit_signals()
{
    struct sigaction action = {};
    action.sa_handler = request_quit_on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

void release_quit_signals()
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
// screen's shared memory is marked for removal already, or here.
static int leave_on_lost_display(Display *)
{
    // Xlib and the connection's watcher can both find the loss: one speaks.
    static std::atomic<int> leaving{0};
    if (leaving.exchange(1))
        for (;;)
            pause();
    remove_screen_memory();
    static const char line[] = "velkor: lost the display\n";
    ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    _exit(1);
}

void watch_display()
{
    XSetErrorHandler(note_display_fault);
    XSetIOErrorHandler(leave_on_lost_display);
}

// Xlib reports a lost connection in whichever thread uses it next, and two
// threads that find it at the same moment (the library draws from the game's
// thread and reads input on its own) can wait on each other inside Xlib for
// good. A thread of the game's own sleeps on the connection and ends the
// process when the server hangs up, whatever Xlib does meanwhile.
static int connection_fd = -1;
static ino_t connection_inode = 0;

const int HANG_UP_GRACE_S = 1;

// The library's own close of the display hangs up its end of the connection
// too, and closes the descriptor a moment later: a hang-up is the server's
// only if, a second on, the descriptor still names the same connection.
static bool still_the_connection()
{
    struct stat now;
    return _xwin.display && fstat(connection_fd, &now) == 0 && now.st_ino == connection_inode;
}

static void *wait_for_hang_up(void *)
{
    struct pollfd connection = {connection_fd, 0, 0};
    int ready;
    do
        ready = poll(&connection, 1, -1);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0 || !(connection.revents & (POLLHUP | POLLERR)))
        return nullptr;
    sleep(HANG_UP_GRACE_S);
    if (still_the_connection())
        leave_on_lost_display(nullptr);
    return nullptr;
}

void watch_connection()
{
    struct stat opened;
    if (!_xwin.display || fstat(ConnectionNumber(_xwin.display), &opened) != 0)
        return;
    connection_fd = ConnectionNumber(_xwin.display);
    connection_inode = opened.st_ino;
    // Every signal stays with the game's thread, as the library's own threads leave them.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    pthread_attr_t detached;
    pthread_attr_init(&detached);
    pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
    pthread_t watcher;
    pthread_create(&watcher, &detached, wait_for_hang_up, nullptr);
    pthread_attr_destroy(&detached);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

const char *display_fault()
{
    if (!fault_noted)
        return nullptr;
    return fault_written ? fault_line : "the display refused a request";
}

void secure_screen_memory()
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
