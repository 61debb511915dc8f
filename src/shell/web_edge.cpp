#include "shell/edge.h"

#include <allegro.h>
#include <emscripten.h>
#include <weballeg.h>

#include "board/board.h"

// The game in a browser page. The library's platform (ports/allegro-web)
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

// The themes' pictures are painted by the page (packaging/web/page.js, with
// the art program's own drawing in a worker) and put into the program's
// files; the game starts as soon as its first map's theme is there, not all
// three. A page without these hooks packed the themes into the program itself.
EM_JS(void, page_theme_coming, (const char *folder), {
    if (Module['velkorThemeComing'])
        Module['velkorThemeComing'](UTF8ToString(folder));
});

EM_ASYNC_JS(void, page_theme_files, (const char *folder), {
    if (Module['velkorThemeFiles'])
        await Module['velkorThemeFiles'](UTF8ToString(folder));
});

// The page's hook for the level and the moves, if it has one: a phone shows
// the canvas's status lines too small to read, so the page says them again
// in text of its own, beside the canvas and never drawn into it.
EM_JS(void, page_play_status, (int level, int moves_used, int moves_allowed), {
    if (Module['velkorStatus'])
        Module['velkorStatus'](level, moves_used, moves_allowed);
});

// What the page was last told; -1 until it has been told anything.
static int told_level = -1, told_moves_used = -1, told_moves_allowed = -1;

// Tells the page the level and the moves when one has changed since it was
// last told: the page's text changes with the game's, not once a frame.
static void tell_play_status()
{
    int allowed = moves_allowed();
    if (level == told_level && moves_used == told_moves_used && allowed == told_moves_allowed)
        return;
    told_level = level;
    told_moves_used = moves_used;
    told_moves_allowed = allowed;
    page_play_status(level, moves_used, allowed);
}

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
    tell_play_status();
    web_vsync();
}

void edge_theme_coming(const char *folder)
{
    page_theme_coming(folder);
}

// A map whose theme has not arrived yet waits for it, the page showing
// that it is loading. A new map's moves start again from none here, and its
// scramble runs before the pass ends: the page hears of them now, so that
// its text agrees with the status lines the scramble shows.
void edge_theme_files(const char *folder)
{
    tell_play_status();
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
