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

// The page's hooks for what the canvas shows too small to read on a phone:
// the status lines' level and moves, the win and loss messages and the count
// R holds ("7 of 10"). The page says them again in text of its own, beside
// the canvas and never drawn into it, and says what the canvas shows: it is
// told what reaches the screen as it does, and shows it as the canvas shows
// the screen, at the browser's next animation frame; at once when the game
// shows its frame (page_show_told), since that copies the screen to the
// canvas at once. An empty text: the message or the count has gone.
EM_JS(void, page_play_status, (int level, int moves_used, int moves_allowed), {
    if (Module['velkorStatus'])
        Module['velkorStatus'](level, moves_used, moves_allowed);
});

EM_JS(void, page_message, (const char *text), {
    if (Module['velkorMessage'])
        Module['velkorMessage'](UTF8ToString(text));
});

EM_JS(void, page_count, (const char *text), {
    if (Module['velkorCount'])
        Module['velkorCount'](UTF8ToString(text));
});

EM_JS(void, page_show_told, (), {
    if (Module['velkorShowTold'])
        Module['velkorShowTold']();
});

// What the page was last told; -1 until it has been told anything.
static int told_level = -1, told_moves_used = -1;

// Tells the page the level and the moves when one has changed since it was
// last told: the page's text changes with the game's, not once a frame.
static void tell_play_status(int shown_level, int shown_moves_used)
{
    if (shown_level < 0 || (shown_level == told_level && shown_moves_used == told_moves_used))
        return;
    told_level = shown_level;
    told_moves_used = shown_moves_used;
    page_play_status(shown_level, shown_moves_used, moves_allowed_at(shown_level));
}

// What the status lines show: what they were last drawn with, which the
// frame the game has just presented carries. The level may have moved on
// already (F1, F2, a win, a loss) for a map not yet built.
static void tell_status_lines()
{
    tell_play_status(status_level, status_moves_used);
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
    tell_status_lines();
    page_show_told();
    web_vsync();
}

void edge_theme_coming(const char *folder)
{
    page_theme_coming(folder);
}

// A map whose theme has not arrived yet waits for it, the page showing
// that it is loading, and the old board with its status lines in view. Then
// the new map's scramble draws its status lines (its level, no moves yet)
// before it first pauses, long before the pass ends: the page hears of them
// now, and shows them with the scramble's first frame.
void edge_theme_files(const char *folder)
{
    page_theme_files(folder);
    tell_play_status(level, moves_used);
}

// The box shows over a board drawn for it, whose status lines may say what
// the last frame did not (F1 can bring a loss, at the new level).
void edge_message_shown(const char *text)
{
    tell_status_lines();
    page_message(text);
}

void edge_message_gone()
{
    page_message("");
}

void edge_count_shown(const char *text)
{
    page_count(text);
}

void edge_count_gone()
{
    page_count("");
}

void edge_finish()
{
    page_game_ended();
}

const char *edge_failure()
{
    return nullptr;
}
