// Xlib's fault handlers, in place of Xlib's own, which end the process from
// inside the library: a refused request is noted, named and ends the game in
// order; a lost connection gives the desktop's mode back and ends the
// process at once.
#include "shell/x11_display_faults.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

#include "board/board.h"
#include "shell/x11_screen_mode.h"
#include "shell/x11_shared_memory.h"

static std::atomic<int> fault_noted{0}, fault_written{0};
static char fault_line[256];

// Read by the error handler, and by note_xwayland at start-up.
char extension_names[EXTENSION_OPCODES][32];

void note_extension_names(Display *display)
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

// A refused request is noted and ends the game in order; a lost connection
// ends the process at once.
void watch_display()
{
    XSetErrorHandler(note_display_fault);
    XSetIOErrorHandler(leave_on_lost_display);
}

const char *display_fault()
{
    if (!fault_noted)
        return nullptr;
    return fault_written ? fault_line : "the display refused a request";
}
