#include "shell/edge.h"

#include <allegro.h>
#include <emscripten.h>
#include <weballeg.h>

// The game in a browser page. The library's platform (packaging/web/allegro)
// shows the screen on the page's canvas and takes the page's keys and pointer;
// the page (packaging/web/index.html) fits the canvas to the window and says
// when the game has ended. Nothing outside the page asks the game to quit: a
// closed tab ends it with the page.

// The page gives the canvas as Module.canvas; without one, or without a 2D
// context on it, nothing could be seen.
EM_JS(int, page_has_canvas, (), {
    var canvas = Module['canvas'];
    return canvas && canvas.getContext && canvas.getContext('2d', { alpha: false }) ? 1 : 0;
});

// The page's hook for the game's end, if it has one.
EM_JS(void, page_game_ended, (), {
    if (Module['velkorEnded'])
        Module['velkorEnded']();
});

const char *edge_start()
{
    if (!page_has_canvas())
        return "the page has no canvas to draw on";
    return nullptr;
}

void edge_take_quit_requests()
{
}

bool edge_windowed_screen()
{
    return false;
}

void edge_screen_set()
{
}

// Shows the screen on the canvas and waits for the browser's next animation
// frame: one pass of the main loop per frame the browser paints, and none
// while the page is hidden.
void edge_show_frame()
{
    web_vsync();
}

void edge_finish()
{
    page_game_ended();
}

const char *edge_failure()
{
    return nullptr;
}
