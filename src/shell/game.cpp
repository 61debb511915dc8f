#include "shell/shell.h"

#include <allegro.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "board/board.h"
#include "board/mapgen.h"
#include "gfx/present.h"
#include "gfx/render.h"
#include "gfx/tileset.h"
#include "motion/motion.h"
#include "power/power.h"
#include "shell/input.h"
#include "shell/edge.h"

const int SCREEN_MIN_W = GAME_SCREEN_W, SCREEN_MIN_H = GAME_SCREEN_H;
const int MIN_DESKTOP_DEPTH = 15;  // fewer bits give a palette the game's colours do not fit

int new_map_requested = 1;
int cell_selected = 0;
int selected_x, selected_y;

static void request_quit()
{
    quit_requested = 1;
}

// A quit asked for from outside the game acts like ESC at the top of the next
// pass, so the game shuts down in order and gives back what it holds.
static void take_close_button()
{
    set_close_button_callback(request_quit);
    set_window_title("Velkor");
}

// Start-up failures before the screen is ours go to stderr: there may be no
// display to show a message box on.
[[noreturn]] static void refuse_start_because(const char *what, const char *why)
{
    fprintf(stderr, "velkor: %s: %s\n", what, why);
    exit(1);
}

[[noreturn]] static void refuse_start(const char *what)
{
    refuse_start_because(what, allegro_error[0] ? allegro_error : "no reason given");
}

// The desktop cannot show the game: the player reads why in a message box.
[[noreturn]] static void refuse_desktop(const char *message)
{
    allegro_message("%s\n", message);
    allegro_exit();
    exit(1);
}

[[noreturn]] static void refuse_small_desktop(int w, int h)
{
    char message[128];
    snprintf(message, sizeof message, "%d x %d is too low. Velkor Requires 1024x768 or greater.", w, h);
    refuse_desktop(message);
}

// An 8-bit display grants the 16-bit mode but shows it in the wrong colours.
[[noreturn]] static void refuse_few_colours(int depth)
{
    char message[128];
    snprintf(message, sizeof message, "%d-bit colour is too low. Velkor Requires 15-bit colour or greater.", depth);
    refuse_desktop(message);
}

static void set_screen_mode()
{
    set_color_depth(COLOUR_DEPTH);
    int desktop_w = 0, desktop_h = 0;
    bool desktop_known = get_desktop_resolution(&desktop_w, &desktop_h) == 0;
    // X11 grants 1024x768 even on a smaller desktop and lets the window run off
    // the screen, so the desktop's size decides before any mode is asked for.
    if (desktop_known && (desktop_w < SCREEN_MIN_W || desktop_h < SCREEN_MIN_H))
        refuse_small_desktop(desktop_w, desktop_h);
    int desktop_depth = desktop_color_depth();
    if (desktop_depth != 0 && desktop_depth < MIN_DESKTOP_DEPTH)
        refuse_few_colours(desktop_depth);
    int driver = edge_windowed_screen() ? GFX_AUTODETECT_WINDOWED : GFX_AUTODETECT;
    if (set_gfx_mode(driver, SCREEN_MIN_W, SCREEN_MIN_H, 0, 0) == 0)
        return;
    if (!desktop_known)
        refuse_start("cannot set a 1024x768 screen mode, and the desktop's size is unknown");
    if (set_gfx_mode(driver, desktop_w, desktop_h, 0, 0) != 0)
        refuse_start("cannot set a screen mode of the desktop's size");
}

// Ends the game after start-up: gives the screen back, shows the message in
// the library's message box, releases everything and exits with 1.
[[noreturn]] static void stop_game(const char *message)
{
    // Give the screen back first, so the message box is not hidden behind
    // a full-screen window that holds the keyboard.
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("%s\n", message);
    release_tile_set();
    release_lasting_bitmaps();
    allegro_exit();
    exit(1);
}

static void draw_theme_of_next_map()
{
    theme = draw_next_theme();
    edge_theme_coming(theme_folder(theme));
}

void start_up()
{
    if (const char *why = edge_start())
        refuse_start_because("cannot open a display", why);
    if (allegro_init() != 0)
        refuse_start("cannot open a display");
    srand(time(nullptr));
    // The first map's theme is the first draw from the clock's seed; drawn
    // this early (nothing else draws before it) so that a browser fetches
    // its pictures while the library starts.
    draw_theme_of_next_map();
    // Without the timer every pause of the game (slides, messages) would vanish.
    if (install_timer() != 0)
        refuse_start("cannot start the timer");
    if (install_keyboard() != 0)
        refuse_start("cannot use the keyboard");
    // The library's threads are all running now (the timer's is the last).
    edge_take_quit_requests();
    // The count R holds is shown by the check (power), below the shell.
    on_count_shown = edge_count_shown;
    on_count_gone = edge_count_gone;
    set_screen_mode();
    take_close_button();
    if (install_mouse() < 0)
        stop_game("Velkor cannot use the mouse.");
    show_mouse(nullptr);
    edge_screen_set();
    if (!create_lasting_bitmaps())
        stop_game("Velkor ran out of memory while starting.");
    cell_selected = 0;
    new_map_requested = 1;
    release_tile_set();
    help_mode = 0;
    needs_redraw = 1;
    level = 0;
}

void new_map()
{
    edge_theme_files(theme_folder(theme));
    const char *failure = read_tile_set();
    if (failure)
        stop_game(failure);
    generate_map_from_clock();
}

static void build_new_map()
{
    cell_selected = 0;
    moves_used = 0;
    new_map();
    scramble_for_level(level);
    new_map_requested = 0;
    needs_redraw = 1;
    // The next map's theme is drawn as soon as this one is built.
    draw_theme_of_next_map();
}

// A pending redraw runs the check first: a solved board is a won map,
// and help mode outlines what is powered now.
static void show_outcome()
{
    if (moves_used > moves_allowed()) {
        run_loss_sequence();
        return;
    }
    if (!needs_redraw)
        return;
    if (check_network()) {
        run_win_sequence();
    } else {
        draw_board();
        if (cell_selected)
            draw_selection_box();
    }
    needs_redraw = 0;
}

int run_pass()
{
    if (key[KEY_ESC] || quit_requested)
        return 0;
    if (new_map_requested)
        build_new_map();
    handle_command_keys();
    handle_pointer_keys();
    show_outcome();
    if (mouse_b)
        handle_click();
    else
        handle_enter();
    // The keys put the cursor square on a cell, where it would hide that
    // cell's selection box: the box is drawn over it. (A mouse moved since
    // takes the pointer back first.)
    follow_mouse();
    if (keys_hold_pointer && cell_selected)
        present_frame_under(draw_selection_box);
    else
        present_frame();
    return 1;
}

void shut_down()
{
    edge_finish();
    remove_mouse();
    release_lasting_bitmaps();
    release_tile_set();
    allegro_exit();
}

int run_game()
{
    start_up();
    while (run_pass())
        edge_show_frame();
    shut_down();
    if (const char *fault = edge_failure()) {
        fprintf(stderr, "velkor: %s\n", fault);
        return 1;
    }
    return 0;
}
