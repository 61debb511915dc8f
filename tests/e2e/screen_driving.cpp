// The X half of the screen reading: captures of an X server's screen read
// with the rules of screen_reading.cpp, and the waiting, pointing and keys
// that every test driving the game in an X server does the same way.
#include "screen_reading.h"

#include <X11/keysym.h>

#include "x_session.h"

screen_shot message_area(Display *display)
{
    return screen_shot(display, MESSAGE_AREA_X, MESSAGE_AREA_Y, MESSAGE_AREA_W, MESSAGE_AREA_H);
}

// ---- the game's screen, driven --------------------------------------------------

void wipe_screen(Display *display)
{
    Window root = DefaultRootWindow(display);
    XSetWindowBackground(display, root, WhitePixel(display, DefaultScreen(display)));
    XClearWindow(display, root);
    XSync(display, False);
}

screen_shot status_strip(Display *display)
{
    return screen_shot(display, 0, BOARD_H, SCREEN_WIDTH, SCREEN_HEIGHT - BOARD_H);
}

bool wait_for_first_frame(Display *display, double seconds, int poll_ms)
{
    wipe_screen(display);
    return wait_until(seconds, [&] { return shown_level(status_strip(display)) >= 0; }, poll_ms);
}

bool wait_for_first_frame_pointer_at_rest(Display *display, double seconds)
{
    if (!wait_for_first_frame(display, seconds))
        return false;
    point_at(display, 300, 300);
    // On a busy machine the screen can stand still a while before the game
    // sees the pointer leave: its cursor must be seen gone first, the motion
    // given again should the game not have seen it.
    return give_until_seen([&] { move_pointer(display, REST_X, REST_Y); },
                           [&] { return !cursor_at(screen_shot(display), 300, 300); }, seconds / 5, 5, seconds);
}

bool point_at(Display *display, int px, int py, double attempt_s)
{
    for (int attempt = 1; attempt <= 5; attempt++) {
        // Beside it first: a motion to where the pointer already is makes no event.
        if (attempt > 1)
            move_pointer(display, px + 1, py + 1);
        move_pointer(display, px, py);
        if (wait_until(attempt_s, [&] { return cursor_at(screen_shot(display), px, py); }))
            return true;
    }
    return false;
}

bool wait_for_still_screen(Display *display, screen_shot &still, double seconds, int quiet_ms,
                           const std::function<bool(const screen_shot &)> &also)
{
    return wait_for_still([&] { return screen_shot(display); }, still, seconds, quiet_ms, also);
}

screen_shot still_screen(Display *display)
{
    screen_shot still(display);
    wait_for_still_screen(display, still, 5, 50);
    return still;
}

bool wait_until_still(Display *display, int rest_x, int rest_y, double seconds, int quiet_ms)
{
    move_pointer(display, rest_x, rest_y);
    screen_shot still(display);
    return wait_for_still_screen(display, still, seconds, quiet_ms,
                                 [](const screen_shot &now) { return shown_level(now) >= 0; });
}

bool game_waits_for_a_release(Display *display)
{
    // Three spots in turn: the cursor the game drew last stays on one of
    // them at most, so two running without it are two it did not follow to.
    const int spots[3][2] = {{300, 200}, {700, 500}, {500, 330}};
    int behind = 0;
    for (int move = 0; move < 20 && behind < 2; move++) {
        int x = spots[move % 3][0], y = spots[move % 3][1];
        move_pointer(display, x, y);
        behind = cursor_frame_pixels(still_screen(display), x, y) != 256 ? behind + 1 : 0;
    }
    return behind == 2;
}

bool click_cell_until(Display *display, cell c, const std::function<bool()> &effect, double retry_s, int attempts,
                      double last_wait_s)
{
    return give_until_seen(
        [&] {
            if (point_at(display, cell_click_x(c), cell_click_y(c)))
                press_button(display);
        },
        effect, retry_s, attempts, last_wait_s);
}

int quit_with_escape(Display *display, game_run &game, double seconds)
{
    key_down(display, XK_Escape);
    int status = game.wait_for_exit(seconds);
    key_up(display, XK_Escape);
    return status;
}

void storm_of_presses(Display *display, int rounds, int rest_x, int rest_y)
{
    const KeySym keys[] = {XK_F1, XK_F2, XK_F3, XK_space, XK_F11};
    for (int i = 0; i < rounds; i++) {
        press_key(display, keys[i % 5], 60);
        move_pointer(display, 100 + 130 * (i % 7), 100 + 90 * (i % 8));
        press_button(display, 1 + i % 3, 60);
    }
    move_pointer(display, rest_x, rest_y);
}
