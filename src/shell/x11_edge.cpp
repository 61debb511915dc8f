// The game's edge on Linux: the quit signals, the X display with the
// faults Xlib would otherwise meet by calling exit from inside the library,
// and the desktop's screen mode, given back however the game ends.
#include "shell/edge.h"

#include <allegro.h>
#include <xalleg.h>

#include <X11/Xproto.h>
#include <X11/extensions/xf86vmode.h>
#include <X11/extensions/xf86vmproto.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <poll.h>
#include <pthread.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/board.h"
#include "shell/x11_keyboard.h"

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

// ---- the desktop's screen mode ---------------------------------------------

// On a desktop larger than the game, the library's full screen switches the
// screen to 1024x768 (the VidMode extension) and switches it back in its
// shutdown. Its emergency handler for the fault signals skips that whenever
// it holds its X lock, as it does through every frame, and a lost connection
// never reaches its shutdown: the player would be left with a 1024x768
// desktop. So the edge notes the desktop's mode at start-up and can switch it
// back on its own connection, which stays open for the whole game and which
// nothing else uses.
//
// It must be able to do so from a signal handler and from Xlib's lost-display
// handler, where no Xlib call is safe: the library or Xlib may hold their
// locks, and the interrupted thread may be inside malloc. So the request is
// written out in full at start-up, as bytes in the X protocol, followed by a
// round trip (GetInputFocus); giving the mode back is then send, poll and read
// on the connection's socket, all safe in a signal handler, within a bounded
// time whatever the server does.
const int MODE_BACK_LIMIT_MS = 2000;
const int MAX_MODE_PRIVATE = 16;  // drivers' private mode data, in 32-bit words
static unsigned char mode_back_bytes[sz_xXF86VidModeSwitchToModeReq + 4 * MAX_MODE_PRIVATE + sz_xReq];
static size_t mode_back_length = 0;
static int mode_back_socket = -1;
static std::atomic<int> mode_back_sent{0};

// The request that switches to the desktop's mode (VidMode 2.x's layout, which
// the server expects since XF86VidModeQueryVersion told it this client's
// version), then the round trip. False when there is nothing to give back:
// no VidMode, an older one, or a mode with more private data than kept here.
static bool write_mode_back(Display *display, int opcode, int dotclock, const XF86VidModeModeLine &line)
{
    if (line.privsize < 0 || line.privsize > MAX_MODE_PRIVATE)
        return false;
    xXF86VidModeSwitchToModeReq request = {};
    request.reqType = opcode;
    request.xf86vidmodeReqType = X_XF86VidModeSwitchToMode;
    request.length = (sz_xXF86VidModeSwitchToModeReq + 4 * line.privsize) / 4;
    request.screen = DefaultScreen(display);
    request.dotclock = dotclock;
    request.hdisplay = line.hdisplay;
    request.hsyncstart = line.hsyncstart;
    request.hsyncend = line.hsyncend;
    request.htotal = line.htotal;
    request.hskew = line.hskew;
    request.vdisplay = line.vdisplay;
    request.vsyncstart = line.vsyncstart;
    request.vsyncend = line.vsyncend;
    request.vtotal = line.vtotal;
    request.flags = line.flags;
    request.privsize = line.privsize;
    size_t length = 0;
    memcpy(mode_back_bytes, &request, sz_xXF86VidModeSwitchToModeReq);
    length += sz_xXF86VidModeSwitchToModeReq;
    for (int i = 0; i < line.privsize; i++) {
        CARD32 word = line.c_private[i];
        memcpy(mode_back_bytes + length, &word, 4);
        length += 4;
    }
    xReq round_trip = {};
    round_trip.reqType = X_GetInputFocus;
    round_trip.length = sz_xReq / 4;
    memcpy(mode_back_bytes + length, &round_trip, sz_xReq);
    mode_back_length = length + sz_xReq;
    return true;
}

// Notes the desktop's mode as VidMode reports it, before the library can
// switch it. Whatever this connection was asked is answered (XSync) so that
// only the round trip's reply is awaited later.
static void note_desktop_mode(Display *display)
{
    int first_event, first_error, major = 0, minor = 0, opcode;
    if (!XF86VidModeQueryExtension(display, &first_event, &first_error) ||
        !XF86VidModeQueryVersion(display, &major, &minor) || major < 2 ||
        !XQueryExtension(display, "XFree86-VidModeExtension", &opcode, &first_event, &first_error))
        return;
    int dotclock = 0;
    XF86VidModeModeLine line = {};
    if (!XF86VidModeGetModeLine(display, DefaultScreen(display), &dotclock, &line))
        return;
    bool written = write_mode_back(display, opcode, dotclock, line);
    if (line.privsize > 0 && line.c_private)
        XFree(line.c_private);
    XSync(display, False);
    if (written)
        mode_back_socket = ConnectionNumber(display);
}

static long milliseconds_now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Reads exactly `size` bytes (into `into`, or drops them) before `deadline`.
static bool read_from_server(unsigned char *into, size_t size, long deadline)
{
    unsigned char dropped[256];
    while (size > 0) {
        long left_ms = deadline - milliseconds_now();
        if (left_ms <= 0)
            return false;
        struct pollfd wait = {mode_back_socket, POLLIN, 0};
        int ready = poll(&wait, 1, (int)left_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        size_t chunk = into ? size : (size < sizeof dropped ? size : sizeof dropped);
        ssize_t got = read(mode_back_socket, into ? into : dropped, chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        size -= (size_t)got;
        if (into)
            into += got;
    }
    return true;
}

// Waits for the round trip's reply: the server has then handled the switch.
// Events the server sends every client (a keyboard mapping changed) may come
// first and are passed over; a generic event carries more than 32 bytes.
static void await_round_trip(long deadline)
{
    for (;;) {
        unsigned char packet[32];
        if (!read_from_server(packet, sizeof packet, deadline))
            return;
        if (packet[0] == X_Reply)
            return;
        if ((packet[0] & 0x7f) == GenericEvent) {
            CARD32 extra_words;
            memcpy(&extra_words, packet + 4, 4);
            if (!read_from_server(nullptr, 4 * (size_t)extra_words, deadline))
                return;
        }
    }
}

// Switches the desktop back to the mode it had when the game started, once,
// whichever thread or handler asks first. Safe in a signal handler and in
// Xlib's handlers: it calls nothing but send, poll, read and clock_gettime,
// keeps errno, and gives up within MODE_BACK_LIMIT_MS when the server does not
// answer, and at once when it is gone (MSG_NOSIGNAL: no SIGPIPE). Switching
// to the mode the desktop already shows does nothing.
static void give_desktop_mode_back()
{
    if (mode_back_socket < 0 || mode_back_sent.exchange(1) != 0)
        return;
    int saved_errno = errno;
    long deadline = milliseconds_now() + MODE_BACK_LIMIT_MS;
    const unsigned char *next = mode_back_bytes;
    size_t left = mode_back_length;
    while (left > 0) {
        ssize_t sent = send(mode_back_socket, next, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            break;
        next += sent;
        left -= (size_t)sent;
    }
    if (left == 0)
        await_round_trip(deadline);
    errno = saved_errno;
}

// ---- the fault signals ------------------------------------------------------

// A crash, an abort or a quit with a core dump: what the library's emergency
// handler takes (all but SIGBUS), and SIGBUS.
const int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGABRT};
const int FAULT_SIGNAL_COUNT = sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0];
static struct sigaction action_before[FAULT_SIGNAL_COUNT];

// Runs as a signal handler, on whichever thread took the signal, possibly
// with the library's X lock or malloc's held. It may not call Xlib, malloc or
// the library; it gives the desktop's mode back with socket calls alone (safe
// there, above), then hands the signal on as it would have gone without the
// game: to the library's emergency handler, which shuts down or aborts as it
// always did from this very spot, or to the signal's default action once this
// handler returns (the signal is held while it runs; a fault raised by the
// code itself recurs and meets the default action). The exit statuses stay
// those the library gave.
static void give_mode_back_on_fault(int signal_number, siginfo_t *info, void *context)
{
    give_desktop_mode_back();
    for (int i = 0; i < FAULT_SIGNAL_COUNT; i++) {
        if (FAULT_SIGNALS[i] != signal_number)
            continue;
        const struct sigaction &before = action_before[i];
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(signal_number, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(signal_number);
        } else {
            sigaction(signal_number, &before, nullptr);
            raise(signal_number);
        }
    }
}

// Over the library's own handlers (in since allegro_init) or the defaults;
// a signal ignored from the start stays ignored.
static void take_fault_signals()
{
    struct sigaction action = {};
    action.sa_sigaction = give_mode_back_on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < FAULT_SIGNAL_COUNT; i++) {
        sigaction(FAULT_SIGNALS[i], nullptr, &action_before[i]);
        if (action_before[i].sa_handler != SIG_IGN || (action_before[i].sa_flags & SA_SIGINFO))
            sigaction(FAULT_SIGNALS[i], &action, nullptr);
    }
}

// ---- the display ---------------------------------------------------------

static std::atomic<int> fault_noted{0}, fault_written{0};
static char fault_line[256];

// The server's extensions by major opcode (128 to 255), so that a refused
// request of an extension is named ("MIT-SHM request 3") rather than
// numbered. Asking the server from inside the error handler would mean a
// round trip on the connection whose lock Xlib holds there: the names are
// noted at start-up, through the edge's own connection, and only read after.
const int FIRST_EXTENSION_OPCODE = 128, EXTENSION_OPCODES = 128;
static char extension_names[EXTENSION_OPCODES][32];

static void note_extension_names(Display *display)
{
    int count = 0;
    char **names = XListExtensions(display, &count);
    if (!names)
        return;
    for (int i = 0; i < count; i++) {
        int opcode, first_event, first_error;
        if (!XQueryExtension(display, names[i], &opcode, &first_event, &first_error))
            continue;
        int slot = opcode - FIRST_EXTENSION_OPCODE;
        if (slot >= 0 && slot < EXTENSION_OPCODES)
            snprintf(extension_names[slot], sizeof extension_names[slot], "%s", names[i]);
    }
    XFreeExtensionList(names);
}

// A core request by the name Xlib's error database gives it (X_GetGeometry),
// an extension's by the extension's name and its own request number.
static void name_request(Display *display, const XErrorEvent *error, char *request, size_t size)
{
    int slot = error->request_code - FIRST_EXTENSION_OPCODE;
    if (slot >= 0 && slot < EXTENSION_OPCODES && extension_names[slot][0]) {
        snprintf(request, size, "%s request %d", extension_names[slot], error->minor_code);
        return;
    }
    char number[16];
    snprintf(number, sizeof number, "%d", error->request_code);
    XGetErrorDatabaseText(display, "XRequest", number, number, request, size);
}

// Runs inside Xlib, possibly on the library's input thread and with the
// library's lock held: it only notes the first fault and asks for a quit.
// Xlib's own handler formats its message the same way, from inside; the
// extensions' names are only read from the table noted at start-up.
static int note_display_fault(Display *display, XErrorEvent *error)
{
    if (fault_noted.exchange(1) == 0) {
        char what[128] = "", request[64] = "";
        XGetErrorText(display, error->error_code, what, sizeof what);
        name_request(display, error, request, sizeof request);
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
// screen's shared memory is marked for removal already, or here. A server
// that is still there (another client killed the game's connection) gets the
// desktop's mode back through the edge's own connection, within a bounded
// time, with nothing but socket calls (Xlib holds its lock here); a server
// that is gone fails that at once. Xlib calls this from whichever thread
// first finds the connection dead (a thread that finds it next waits on the
// first inside Xlib); since it never returns, Xlib's own exit step after it
// (the one XSetIOErrorExitHandler replaces) is never reached.
static int leave_on_lost_display(Display *)
{
    remove_screen_memory();
    give_desktop_mode_back();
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

// A connection of the game's own, open before the library opens its and to
// the end: a server that resets when its last client leaves (one without
// -noreset) hangs up on a connection made during its reset, and cannot reset
// while this one is open; and the desktop's mode is given back on it.
// Returns null when the display is open, or why it is not, naming the
// display tried.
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

// The screen's image is shared with the X server through System V shared
// memory, which the library creates open to every user and frees only in its
// own shutdown. Once the server has attached it, it is made the owner's alone
// and marked for removal, so the kernel frees it however the game ends.
static void secure_screen_memory()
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

// ---- a Wayland desktop ------------------------------------------------------

// Under a Wayland compositor X programs run in XWayland, and the compositor,
// not an X server, rules the screen. It honours no keyboard grab and gives
// the keyboard only to a window it manages, so the library's full screen (an
// unmanaged window that grabs the keyboard) never gets a key; and XWayland
// emulates the library's mode switch by stretching that window over the
// whole output, whatever its shape. So there the game shows in a managed
// window, which asks the desktop for its full-screen state: the desktop
// gives it the output and the keyboard, and the picture keeps its own
// pixels, 1:1 in the middle of the output with black around it. The
// compositor could scale the window evenly only through XWayland's mode
// emulation, which scales each direction on its own.
static bool under_xwayland = false;

// XWayland names itself as the model of the monitor that VidMode reports
// (newer ones also offer an extension of that name).
static void note_xwayland(Display *display)
{
    for (const char *name : extension_names)
        if (strcmp(name, "XWAYLAND") == 0)
            under_xwayland = true;
    int first_event, first_error;
    XF86VidModeMonitor monitor = {};
    if (!XF86VidModeQueryExtension(display, &first_event, &first_error) ||
        !XF86VidModeGetMonitor(display, DefaultScreen(display), &monitor))
        return;
    if (monitor.model && strcmp(monitor.model, "XWAYLAND") == 0)
        under_xwayland = true;
    XFree(monitor.vendor);
    XFree(monitor.model);
    XFree(monitor.hsync);
    XFree(monitor.vsync);
}

bool edge_windowed_screen()
{
    return under_xwayland;
}

// The picture (the library's drawing window) sits in the managed window at
// its top left while both are the game's size. With the centre's gravity
// the server keeps it in the middle however the desktop sizes the managed
// window, which shows black around it.
static void keep_picture_centred(Display *display)
{
    XSetWindowAttributes attributes = {};
    attributes.win_gravity = CenterGravity;
    XChangeWindowAttributes(display, _xwin.window, CWWinGravity, &attributes);
}

// The managed window takes the keys (the library reads them from either
// window), but the pointer only over the picture: the library places its
// cursor by the coordinates of whichever window an event names, and those
// of the black around the picture would put it off by the border's size.
static void take_pointer_from_picture_alone(Display *display)
{
    XSelectInput(display, _xwin.wm_window,
                 KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask | ExposureMask |
                     PropertyChangeMask);
}

// What the desktop needs to manage the window as the game's: a name and a
// class that match its menu entry (velkor.desktop), the keyboard's input
// hint, and a least size instead of the library's fixed one, which the
// desktops take as a window that cannot go full screen.
static void describe_window(Display *display)
{
    char name[] = "velkor", window_class[] = "Velkor";
    XClassHint class_hint = {name, window_class};
    XSetClassHint(display, _xwin.wm_window, &class_hint);
    XWMHints wm_hints = {};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(display, _xwin.wm_window, &wm_hints);
    XSizeHints size_hints = {};
    size_hints.flags = PMinSize;
    size_hints.min_width = SCREEN_W;
    size_hints.min_height = SCREEN_H;
    XSetWMNormalHints(display, _xwin.wm_window, &size_hints);
}

// The desktop's window-manager conventions (EWMH): a mapped window asks for
// a state with a message to the root window.
static void ask_for_full_screen(Display *display)
{
    const long ADD_STATE = 1, FROM_A_PROGRAM = 1;
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = _xwin.wm_window;
    request.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = ADD_STATE;
    request.xclient.data.l[1] = (long)XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    request.xclient.data.l[3] = FROM_A_PROGRAM;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
}

static bool window_at_game_size(Display *display)
{
    Window root;
    int x, y;
    unsigned int width = 0, height = 0, border, depth;
    XGetGeometry(display, _xwin.wm_window, &root, &x, &y, &width, &height, &border, &depth);
    return (int)width == SCREEN_W && (int)height == SCREEN_H;
}

// The desktop grants the full screen a moment after it is asked: waited
// for a second at most, so that a desktop that refuses it (the window then
// stays the game's size) delays the start no longer.
static void await_full_screen(Display *display)
{
    const int LIMIT_MS = 1000, STEP_MS = 10;
    for (int waited = 0; waited < LIMIT_MS; waited += STEP_MS) {
        XLOCK();
        bool waiting = window_at_game_size(display);
        XUNLOCK();
        if (!waiting)
            return;
        rest(STEP_MS);
    }
}

// The library learns where the pointer is from motions over the picture
// alone; one that rested there as the window came would leave the cursor
// in the middle until the player moves. So it starts under the pointer.
static void put_cursor_under_pointer(Display *display)
{
    Window root, child;
    int root_x, root_y, x, y;
    unsigned int buttons;
    XLOCK();
    bool here = XQueryPointer(display, _xwin.window, &root, &child, &root_x, &root_y, &x, &y, &buttons);
    XUNLOCK();
    if (here && x >= 0 && y >= 0 && x < SCREEN_W && y < SCREEN_H)
        position_mouse(x, y);
}

static void make_window_full_screen()
{
    Display *display = _xwin.display;
    if (!display || _xwin.wm_window == None || _xwin.window == None)
        return;
    XLOCK();
    keep_picture_centred(display);
    take_pointer_from_picture_alone(display);
    describe_window(display);
    ask_for_full_screen(display);
    XFlush(display);
    XUNLOCK();
    await_full_screen(display);
    put_cursor_under_pointer(display);
}

// ---- the game's calls ------------------------------------------------------

void edge_screen_set()
{
    secure_screen_memory();
    keep_held_keys_down();
    if (under_xwayland)
        make_window_full_screen();
}

// The edge's own connection sees no Xlib call after these, so that the
// desktop's mode can be given back on it from any handler.
const char *edge_start()
{
    hold_quit_signals();
    // Xlib keeps the handlers for every connection, so they go in before
    // the library opens its own.
    watch_display();
    if (const char *why = hold_display())
        return why;
    note_extension_names(own_connection);
    note_xwayland(own_connection);
    note_desktop_mode(own_connection);
    return nullptr;
}

void edge_take_quit_requests()
{
    take_fault_signals();
    take_quit_signals();
    release_quit_signals();
}

// The themes' pictures are on disk already.
void edge_theme_coming(const char *)
{
}

void edge_theme_files(const char *)
{
}

// X draws every frame as the library sends it.
void edge_show_frame()
{
}

// The window shows the messages and the count as the game draws them.
void edge_message_shown(const char *)
{
}

void edge_message_gone()
{
}

void edge_count_shown(const char *)
{
}

void edge_count_gone()
{
}

void edge_finish()
{
    hold_quit_signals();
}
