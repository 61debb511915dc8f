#include "shell/edge.h"

#include <allegro.h>
#include <winalleg.h>

#include "board/board.h"

// Windows sends a windowed program no signals: a quit from outside comes as a
// message to its window. The close button and taskkill's close request are
// WM_CLOSE, which the library hands to the game's close-button callback; a
// logoff or a shutdown asks with WM_QUERYENDSESSION and then tells with
// WM_ENDSESSION, which the library leaves alone and this edge takes.
void hold_quit_signals()
{
}

void release_quit_signals()
{
}

// Runs on the library's window thread. It only asks for a quit and agrees to
// the session's end: waiting there for the shutdown would block the thread
// the library needs to close its window.
static int take_end_of_session(HWND, UINT message, WPARAM, LPARAM, int *result)
{
    if (message != WM_QUERYENDSESSION && message != WM_ENDSESSION)
        return 1;  // the library's own handling
    quit_requested = 1;
    *result = TRUE;
    return 0;
}

void take_quit_signals()
{
    win_set_msg_pre_proc(take_end_of_session);
}

// The library reports DirectX's refusals itself; nothing reaches the game.
void watch_display()
{
}

// The desktop is always there for a Windows program: nothing to hold.
const char *hold_display()
{
    return nullptr;
}

void let_go_of_display()
{
}

const char *display_fault()
{
    return nullptr;
}

// The screen lives in DirectDraw surfaces that Windows frees with the process.
void secure_screen_memory()
{
}
