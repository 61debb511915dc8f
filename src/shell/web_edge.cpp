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

// The themes' pictures come one theme to a file, which the page fetches
// and unpacks into the program's files (packaging/web/page.js); the game
// starts as soon as its first map's theme is there, not all three. A page
// without these hooks packed the themes into the program itself.
EM_JS(void, page_theme_coming, (const char *folder), {
    if (Module['velkorThemeComing'])
        Module['velkorThemeComing'](UTF8ToString(folder));
});

EM_ASYNC_JS(void, page_theme_files, (const char *folder), {
    if (Module['velkorThemeFiles'])
        await Module['velkorThemeFiles'](UTF8ToString(folder));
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

void edge_theme_coming(const char *folder)
{
    page_theme_coming(folder);
}

// A map whose theme has not arrived yet waits for it, the page showing
// that it is loading.
void edge_theme_files(const char *folder)
{
    page_theme_files(folder);
}

void edge_finish()
{
    page_game_ended();
}

const char *edge_failure()
{
    return nullptr;
}
