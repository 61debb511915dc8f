// A Wayland desktop, GNOME (gnome-shell) or KDE Plasma's compositor (KWin),
// run headless for the game's tests in namespaces of its own
// (tests/wayland/desktop.sh), with the game started in it through XWayland
// as a player's would be. Input goes through the compositor as a player's
// does: mutter's RemoteDesktop D-Bus API, and KWin's fake-input protocol.
// Pictures come from the compositor's own screenshot call: what the player
// sees, the desktop's own arrow included when asked for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include "scratch_folder.h"
#include "screen_shot.h"

class game_run;  // x_session.h
struct wl_display;
struct org_kde_kwin_fake_input;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _XDisplay Display;

enum desktop_kind { GNOME_DESKTOP, KDE_DESKTOP };

// The keys the cases give, as the kernel's input layer numbers them (both
// compositors take those).
enum desktop_key_code {
    DESKTOP_KEY_ESC = 1,
    DESKTOP_KEY_TAB = 15,
    DESKTOP_KEY_ENTER = 28,
    DESKTOP_KEY_R = 19,
    DESKTOP_KEY_LEFT_SHIFT = 42,
    DESKTOP_KEY_LEFT_ALT = 56,
    DESKTOP_KEY_SPACE = 57,
    DESKTOP_KEY_F1 = 59,
    DESKTOP_KEY_F2 = 60,
    DESKTOP_KEY_F3 = 61,
    DESKTOP_KEY_F11 = 87,
    DESKTOP_KEY_UP = 103,
    DESKTOP_KEY_LEFT = 105,
    DESKTOP_KEY_RIGHT = 106,
    DESKTOP_KEY_DOWN = 108,
    DESKTOP_KEY_LEFT_META = 125,
};

const int OUTPUT_WIDTH = 1920, OUTPUT_HEIGHT = 1080;

class wayland_desktop {
public:
    // Starts the desktop and waits for it to take input and give pictures;
    // ready() tells whether it did, and why_not() why not.
    // `script` starts the desktop in its namespaces (the tests' desktop.sh).
    explicit wayland_desktop(desktop_kind kind, const char *script = VELKOR_DESKTOP_SCRIPT);
    // Stops it by its process ids: its process group, and whatever is left
    // in its namespaces.
    ~wayland_desktop();
    wayland_desktop(const wayland_desktop &) = delete;
    wayland_desktop &operator=(const wayland_desktop &) = delete;

    bool ready() const { return why.empty(); }
    const std::string &why_not() const { return why; }
    const char *name() const { return kind == GNOME_DESKTOP ? "GNOME" : "KDE Plasma"; }

    // The whole output as the compositor shows it; an empty frame (width 0)
    // when the compositor gave none.
    screen_shot capture(bool with_pointer = false);

    void key(int code, bool down);
    void press_key(int code, int hold_ms = 100);
    // Moves the pointer to (x, y) on the output.
    void pointer_to(int x, int y);
    // Moves it by (dx, dy), as a mouse does.
    void pointer_by(int dx, int dy);
    void button(bool down);

    // The game, started in the desktop as from its menu: in its namespaces,
    // with its X display, working in `working_dir`.
    std::unique_ptr<game_run> start_game(const std::string &working_dir);
    // A plain Wayland window (focus_window), a player's Wayland-native
    // program such as a terminal; true once it has the keyboard.
    bool open_focus_window();
    // Closes it, and waits for it to end.
    void close_focus_window();
    // Whether the focus window has lost the keyboard since it got it.
    bool focus_window_lost_keyboard();

    // The last `lines` lines of the compositor's log (or another of the
    // desktop's logs), for a failure's message.
    std::string log_end(int lines, const std::string &log = "desktop.log") const;

    // The desktop's X display has the size it started with.
    bool x_screen_is(int width, int height);
    // Where the desktop has put its pointer, as XWayland tells it: pointer_to
    // can land a few pixels off where it aims, the desktop scaling motions.
    bool pointer_place(int &x, int &y);

private:
    desktop_kind kind;
    std::string why;
    scratch_folder scratch{"velkor-desktop"};  // kept with VELKOR_KEEP_DESKTOP set, for its logs
    const std::string folder = scratch.path();
    pid_t namespace_pid = -1;    // unshare, leading the desktop's process group
    bool namespace_ended = false;  // unshare has ended, and is reaped
    pid_t inside_pid = -1;       // desktop.sh, in the namespaces
    std::string inside_space;    // their mount namespace, read while desktop.sh runs
    pid_t focus_pid = -1;
    int focus_output = -1;
    std::string focus_lines;
    GDBusConnection *bus = nullptr;
    std::string remote_session, stream;  // GNOME's input
    bool screenshot_name_held = false;
    wl_display *wayland = nullptr;        // KDE's input
    org_kde_kwin_fake_input *fake_input = nullptr;

    std::string x_display() const;
    std::string x_authority() const;
    bool enter_namespaces() const;
    void stop_processes();
    void find_inside();
    std::string ask_x(const std::function<std::string(Display *)> &ask) const;
    bool start_input();
    bool start_gnome_input();
    bool start_kde_input();
    bool overview_open();
    bool close_overview();
    void notify_remote_desktop(const char *method, GVariant *arguments);
    screen_shot capture_gnome(bool with_pointer);
    screen_shot capture_kde(bool with_pointer);
    void read_focus_window();
};

// The focus window's program (built with the tests).
extern const char *FOCUS_WINDOW_PROGRAM;
