// The game's edge on Windows. A windowed program gets no signals, and the
// library owns the window and its screen: what the edge has to do is take
// the quit requests that come as window messages. The steps of the
// browser's page are no_page_steps.cpp's.
#include "shell/edge.h"

#include <allegro.h>
#include <winalleg.h>

#include "board/board.h"

// The desktop is always there for a Windows program: nothing to hold.
const char *edge_start()
{
    return nullptr;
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

// The close button and taskkill's close request are WM_CLOSE, which the
// library hands to the game's close-button callback; a logoff or a shutdown
// asks with WM_QUERYENDSESSION and then tells with WM_ENDSESSION, which the
// library leaves alone and this edge takes.
void edge_take_quit_requests()
{
    win_set_msg_pre_proc(take_end_of_session);
}

// The library's full screen: DirectDraw sets the mode and gives it back.
bool edge_windowed_screen()
{
    return false;
}

void edge_screen_set()
{
}

// The screen lives in DirectDraw surfaces that Windows frees with the process.
void edge_finish()
{
}

// The library reports DirectX's refusals itself; nothing reaches the game.
const char *edge_failure()
{
    return nullptr;
}
