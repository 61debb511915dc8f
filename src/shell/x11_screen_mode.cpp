// The desktop's screen mode, given back by the game itself: the switch back
// is written out in the X protocol as the game starts, and sent with socket
// calls alone, from a signal handler or Xlib's lost-display handler too.
#include "shell/x11_screen_mode.h"

#include <X11/Xproto.h>
#include <X11/extensions/xf86vmode.h>
#include <X11/extensions/xf86vmproto.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
void note_desktop_mode(Display *display)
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
void give_desktop_mode_back()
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
