// The game's window on a Wayland desktop, where X programs run in XWayland:
// found as the game starts, then shown in a managed window that the desktop
// makes full screen, the picture 1:1 in its middle.
// The library's headers first: xalleg.h wants allegro.h before it, and Xlib's
// macros (None, Bool) are kept out of allegro.h.
#include <allegro.h>
#include <xalleg.h>

#include <X11/extensions/xf86vmode.h>
#include <cstring>

#include "shell/x11_display_faults.h"
#include "shell/x11_xwayland_window.h"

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
bool under_xwayland = false;

// XWayland names itself as the model of the monitor that VidMode reports
// (newer ones also offer an extension of that name).
void note_xwayland(Display *display)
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

void make_window_full_screen()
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
