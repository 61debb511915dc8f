#include "wayland_desktop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <png.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <X11/Xlib.h>

#include "child.h"
#include "fake-input-client-protocol.h"
#include "screen_reading.h"
#include "x_session.h"

namespace fs = std::filesystem;

const char *FOCUS_WINDOW_PROGRAM = VELKOR_FOCUS_WINDOW;

namespace {

// A compositor starts in a few seconds on a quiet machine; these only catch
// one that never does.
const double DESKTOP_START_LIMIT_S = 90;
// Also the longest silence read_to_end accepts from a pipe, both for answers from the X display
// and for KWin's pictures.
const int DBUS_CALL_LIMIT_MS = 20000;

// The child unshare forked: the namespaces' first process (desktop.sh).
GVariant *call(GDBusConnection *bus, const char *destination, const char *path, const char *interface,
               const char *method, GVariant *arguments, std::string *failure = nullptr)
{
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, DBUS_CALL_LIMIT_MS, nullptr, &error);
    if (!reply && failure)
        *failure = std::string(method) + ": " + (error ? error->message : "no reply");
    if (error)
        g_error_free(error);
    return reply;
}

// A call whose reply says nothing the caller needs.
bool call_for_effect(GDBusConnection *bus, const char *destination, const char *path, const char *interface,
                     const char *method, GVariant *arguments, std::string *failure = nullptr)
{
    GVariant *reply = call(bus, destination, path, interface, method, arguments, failure);
    if (reply)
        g_variant_unref(reply);
    return reply != nullptr;
}

// Takes over the reply and unrefs it, and accepts null, so a call() can be nested straight into
// it; an empty string then stands for a failed call.
std::string single_path(GVariant *reply)
{
    if (!reply)
        return "";
    const char *path = nullptr;
    // "&o" lends a pointer into the reply's own memory, so the path is copied into `text` before
    // the reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string text = path ? path : "";
    g_variant_unref(reply);
    return text;
}

// Decodes with libpng's simplified interface; a file that cannot be opened or decoded gives an
// empty shot.
screen_shot read_png(const std::string &path)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return screen_shot();
    // Set after the header is read and before the size is computed: it makes libpng convert
    // whatever the file holds to four bytes a pixel, and PNG_IMAGE_SIZE depends on it. A 1920 x
    // 1080 picture needs 8,294,400 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return screen_shot();
    }
    int width = (int)image.width, height = (int)image.height;
    return screen_shot(width, height, 0, 0, width, height, pixels.data());
}

// Reads the pipe to its end, `limit_ms` at most between two reads.
std::vector<unsigned char> read_to_end(int fd, int limit_ms)
{
    // What has arrived is returned on a timeout or a read error too, so a caller that needs the
    // whole must check the length itself, as capture_kde does.
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    for (;;) {
        struct pollfd wait = {fd, POLLIN, 0};
        // The limit starts afresh with each chunk, so a long but steady transfer is not cut off.
        // When the last writer closes its end, poll returns at once and the read below gives 0,
        // which ends the loop.
        int ready = poll(&wait, 1, limit_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.insert(data.end(), chunk, chunk + got);
    }
    return data;
}

}  // namespace

// ---- the desktop, started and stopped -------------------------------------------

wayland_desktop::wayland_desktop(desktop_kind desktop, const char *script) : kind(desktop)
{
    namespace_pid = fork_dying_with_test();
    if (namespace_pid == 0) {
        int log = open((folder + "/namespace.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        // A process group of its own, which the destructor ends whole.
        setsid();
        std::string width = std::to_string(OUTPUT_WIDTH), height = std::to_string(OUTPUT_HEIGHT);
        // GNOME Shell in a process namespace of its own as well: it
        // starts reliably only there. KWin not: it admits its fake-input
        // protocol only to a client it can find by its process id.
        std::vector<const char *> command = {"unshare", "--mount", "--net"};
        if (kind == GNOME_DESKTOP)
            command.push_back("--pid");
        for (const char *argument :
             {"--fork", "--kill-child=TERM", "--propagation", "private", script,
              kind == GNOME_DESKTOP ? "gnome" : "kde", folder.c_str(), width.c_str(), height.c_str(),
              VELKOR_SOURCE_DIR, VELKOR_BINARY, VELKOR_ASSETS_DIR, FOCUS_WINDOW_PROGRAM})
            command.push_back(argument);
        command.push_back(nullptr);
        execvp("unshare", const_cast<char *const *>(command.data()));
        _exit(127);
    }
    // A namespace that ends (unshare refused, or the desktop's script gave
    // up) ends the wait at once.
    int ending_status = 0;
    bool up = wait_until(DESKTOP_START_LIMIT_S, [&] {
        namespace_ended = waitpid(namespace_pid, &ending_status, WNOHANG) == namespace_pid;
        if (inside_pid < 0 && !namespace_ended)
            find_inside();
        return namespace_ended || (inside_pid > 0 && !x_display().empty() && fs::exists(folder + "/run/wayland-0") &&
                         fs::exists(folder + "/session_bus"));
    }, 100);
    if (namespace_ended) {
        why = std::string(name()) + " did not start: its namespace ended, " +
              ending(WIFEXITED(ending_status) ? WEXITSTATUS(ending_status) : 128 + WTERMSIG(ending_status)) +
              "; namespace.log says:\n" + log_end(10, "namespace.log") + "desktop.log ends:\n" + log_end(10);
        return;
    }
    if (!up) {
        why = std::string(name()) + " did not start: see " + folder + "/desktop.log";
        return;
    }
    if (!start_input())
        return;
    // Settled once its output stands still: a closing overview, say, can
    // still hand the keyboard back to the desktop after a game has taken it.
    screen_shot settled;
    if (!wait_for_still([&] { return capture(); }, settled, DESKTOP_START_LIMIT_S, 1000,
                        [](const screen_shot &shot) { return shot.width() == OUTPUT_WIDTH; }))
        why = std::string(name()) + " gave no still screenshot: see " + folder + "/desktop.log";
}

wayland_desktop::~wayland_desktop()
{
    close_focus_window();
    // The proxy belongs to the Wayland connection, so it is destroyed before the disconnect.
    if (fake_input)
        org_kde_kwin_fake_input_destroy(fake_input);
    if (wayland)
        wl_display_disconnect(wayland);
    if (bus)
        g_object_unref(bus);
    stop_processes();
    // The members are destroyed after this body has run, so the scratch folder can still be told
    // here to stay.
    if (getenv("VELKOR_KEEP_DESKTOP"))
        scratch.keep();
}

// The desktop's process group, then anything left in its mount namespace
// (a program a D-Bus activation started in a group of its own).
void wayland_desktop::stop_processes()
{
    if (namespace_pid <= 0)
        return;
    std::error_code missing;
    kill(-namespace_pid, SIGTERM);
    if (!namespace_ended)
        wait_until(END_LIMIT_S, [&] { return waitpid(namespace_pid, nullptr, WNOHANG) == namespace_pid; }, 50);
    kill(-namespace_pid, SIGKILL);
    waitpid(namespace_pid, nullptr, WNOHANG);
    if (inside_space.empty())
        return;
    for (const auto &entry : fs::directory_iterator("/proc", missing)) {
        pid_t pid = (pid_t)atoi(entry.path().filename().c_str());
        if (pid > 0 && pid != getpid() && fs::read_symlink(entry.path() / "ns/mnt", missing) == inside_space)
            kill(pid, SIGKILL);
    }
}

// desktop.sh, once unshare has started it, and its mount namespace, read
// then: the process id could later name a process of the tests' own
// namespace, whose processes are never the desktop's to stop.
void wayland_desktop::find_inside()
{
    pid_t child = first_child(namespace_pid);
    if (child <= 0)
        return;
    std::error_code missing;
    std::string space = fs::read_symlink("/proc/" + std::to_string(child) + "/ns/mnt", missing).string();
    if (space.empty() || space == fs::read_symlink("/proc/self/ns/mnt", missing).string())
        return;  // not yet in the namespaces (unshare forks first), or gone
    inside_pid = child;
    inside_space = space;
}

// The X display XWayland serves in the namespaces: a socket in their /tmp,
// which the first process's root shows from outside.
std::string wayland_desktop::x_display() const
{
    // An empty result means no display yet; the constructor keeps waiting on it.
    if (inside_pid <= 0)
        return "";
    std::error_code missing;
    fs::path sockets = "/proc/" + std::to_string(inside_pid) + "/root/tmp/.X11-unix";
    for (const auto &entry : fs::directory_iterator(sockets, missing)) {
        std::string name = entry.path().filename().string();
        // The socket "X0" stands for display ":0".
        if (name.size() > 1 && name[0] == 'X')
            return ":" + name.substr(1);
    }
    return "";
}

// GNOME's XWayland admits clients with a cookie in the runtime folder;
// KWin's admits every local one.
std::string wayland_desktop::x_authority() const
{
    std::error_code missing;
    // rfind from position 0 can match only at the start of the name, which makes this a prefix
    // test. When no file matches, callers leave XAUTHORITY unset.
    for (const auto &entry : fs::directory_iterator(folder + "/run", missing))
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth", 0) == 0)
            return entry.path().string();
    return "";
}

// Into the desktop's mount and network namespaces (its /tmp, its X sockets),
// from a child about to run a program there.
bool wayland_desktop::enter_namespaces() const
{
    // The mount namespace comes first, so the second path is looked up in the desktop's view of
    // /proc, where inside_pid must still name the same process. setns refuses a mount namespace to
    // a thread that shares its filesystem state with others, as the threads of one process do; a
    // freshly forked child has a single thread.
    for (const char *space : {"mnt", "net"}) {
        std::string path = "/proc/" + std::to_string(inside_pid) + "/ns/" + space;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, 0) != 0)
            return false;
        close(fd);
    }
    return true;
}

// What `ask` reads from the desktop's X display, asked from a child in its
// namespaces; empty when the display does not open.
std::string wayland_desktop::ask_x(const std::function<std::string(Display *)> &ask) const
{
    // The answer travels back through a pipe. The child also shields the test from Xlib, whose
    // default handler for a lost connection ends the process.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return "";
    pid_t child = fork_dying_with_test();
    if (child == 0) {
        close(pipe_ends[0]);
        if (!enter_namespaces())
            _exit(2);
        std::string authority = x_authority();
        if (!authority.empty())
            setenv("XAUTHORITY", authority.c_str(), 1);
        Display *display = XOpenDisplay(x_display().c_str());
        if (!display)
            _exit(3);
        // `ask` runs in the child's copy of memory: what it stores in captured variables is lost,
        // and its returned string is all that reaches the caller.
        std::string answer = ask(display);
        XCloseDisplay(display);
        ssize_t written = write(pipe_ends[1], answer.data(), answer.size());
        _exit(written == (ssize_t)answer.size() ? 0 : 4);
    }
    // The parent's copy of the write end must go, or read_to_end would never see the end of the
    // pipe and would wait out its limit.
    close(pipe_ends[1]);
    // Read before the wait below: a child with more to say than the pipe holds could not end until
    // somebody reads.
    std::vector<unsigned char> answer = read_to_end(pipe_ends[0], DBUS_CALL_LIMIT_MS);
    close(pipe_ends[0]);
    int status;
    waitpid(child, &status, 0);
    return std::string(answer.begin(), answer.end());
}

std::string wayland_desktop::log_end(int lines, const std::string &name) const
{
    std::ifstream log(folder + "/" + name);
    std::vector<std::string> kept;
    for (std::string line; std::getline(log, line);) {
        kept.push_back(line);
        if ((int)kept.size() > lines)
            kept.erase(kept.begin());
    }
    std::string text;
    for (const std::string &line : kept)
        text += line + "\n";
    return text;
}

// Compares texts such as "1920x1080". When the display does not open, ask_x gives an empty text
// and the answer is false.
bool wayland_desktop::x_screen_is(int width, int height)
{
    std::string size = ask_x([](Display *display) {
        return std::to_string(DisplayWidth(display, DefaultScreen(display))) + "x" +
               std::to_string(DisplayHeight(display, DefaultScreen(display)));
    });
    return size == std::to_string(width) + "x" + std::to_string(height);
}

// The place crosses the pipe as text, such as "710 390", and is parsed here. On failure the text
// is empty, so sscanf matches nothing, x and y keep their values and the result is false.
bool wayland_desktop::pointer_place(int &x, int &y)
{
    std::string place = ask_x([](Display *display) {
        Window root, child;
        int root_x, root_y, window_x, window_y;
        unsigned int buttons;
        // XQueryPointer returns false when the pointer is on another screen than the window asked
        // about.
        if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &window_x,
                           &window_y, &buttons))
            return std::string();
        return std::to_string(root_x) + " " + std::to_string(root_y);
    });
    return sscanf(place.c_str(), "%d %d", &x, &y) == 2;
}

std::unique_ptr<game_run> wayland_desktop::start_game(const std::string &working_dir)
{
    std::vector<std::string> environment;
    std::string authority = x_authority();
    if (!authority.empty())
        environment.push_back("XAUTHORITY=" + authority);
    // What a session on a Wayland desktop gives every program it starts.
    environment.push_back("XDG_RUNTIME_DIR=" + folder + "/run");
    // A bare name, which Wayland clients look up in XDG_RUNTIME_DIR: together the two give the
    // socket the constructor waited for.
    environment.push_back("WAYLAND_DISPLAY=wayland-0");
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder + "/session_bus");
    // The callback holds a bare pointer to this desktop, so the desktop must still exist whenever
    // game_run calls it.
    return std::make_unique<game_run>(x_display(), working_dir, VELKOR_BINARY, environment,
                                      [this] { return enter_namespaces(); });
}

// ---- the focus window ---------------------------------------------------------

bool wayland_desktop::open_focus_window()
{
    // One focus window at a time: opening another over it would lose the first one's process id
    // and pipe.
    close_focus_window();
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return false;
    focus_pid = fork_dying_with_test();
    if (focus_pid == 0) {
        // The program reports on its standard output, in lines of "focused" and "unfocused", and
        // those arrive in focus_output. It needs no namespace change, as it reaches the compositor
        // through the socket in the runtime folder.
        dup2(pipe_ends[1], 1);
        close(pipe_ends[0]);
        setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
        setenv("WAYLAND_DISPLAY", "wayland-0", 1);
        execl(FOCUS_WINDOW_PROGRAM, "focus_window", (char *)nullptr);
        _exit(127);
    }
    close(pipe_ends[1]);
    focus_output = pipe_ends[0];
    // Non-blocking, so that read_focus_window takes what is there and returns instead of waiting
    // for the next change of focus.
    fcntl(focus_output, F_SETFL, O_NONBLOCK);
    focus_lines.clear();
    return wait_until(STEP_LIMIT_S, [&] {
        read_focus_window();
        return focus_lines.find("focused\n") != std::string::npos;
    });
}

// Appends whatever has arrived to focus_lines, so a line split between two reads is whole again by
// the time it is searched for.
void wayland_desktop::read_focus_window()
{
    char chunk[256];
    ssize_t got;
    while (focus_output >= 0 && (got = read(focus_output, chunk, sizeof chunk)) > 0)
        focus_lines.append(chunk, (size_t)got);
}

bool wayland_desktop::focus_window_lost_keyboard()
{
    read_focus_window();
    // The search for the loss starts at the first gain: "focused\nunfocused\n" gives 0 here and a
    // match at 8, so true. An "unfocused" at the very start does not count, since the match lies
    // inside that word, at 2, and the second search begins after its first letters. A later return
    // of the keyboard does not undo the answer.
    size_t got = focus_lines.find("focused\n");
    return got != std::string::npos && focus_lines.find("unfocused\n", got) != std::string::npos;
}

// May be called with no window open: both members go back to -1 after use, so open_focus_window
// and the destructor call it without asking first.
void wayland_desktop::close_focus_window()
{
    if (focus_pid > 0) {
        kill(focus_pid, SIGTERM);
        int status;
        waitpid(focus_pid, &status, 0);
        focus_pid = -1;
    }
    if (focus_output >= 0) {
        close(focus_output);
        focus_output = -1;
    }
}

// ---- input --------------------------------------------------------------------

bool wayland_desktop::start_input()
{
    GError *error = nullptr;
    std::string address = "unix:path=" + folder + "/session_bus";
    // The message-bus flag makes GDBus introduce itself to the bus and get a name there, which
    // calls to other programs on the bus depend on.
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        why = std::string("no session bus: ") + (error ? error->message : "");
        if (error)
            g_error_free(error);
        return false;
    }
    // The bus can accept connections before the compositor's services answer, so the attempt is
    // repeated. Each failed attempt may write `why`, and the last text stands if time runs out.
    bool started = wait_until(DESKTOP_START_LIMIT_S, [&] {
        return kind == GNOME_DESKTOP ? start_gnome_input() : start_kde_input();
    }, 500);
    if (!started) {
        if (why.empty())
            why = std::string(name()) + " took no input";
        return false;
    }
    // A failed attempt before the good one may have left its text here, and ready() would take
    // that for a desktop that did not start.
    why.clear();
    if (kind == GNOME_DESKTOP && !close_overview())
        return false;
    // A new input device's first key can go before the desktop's keymap
    // reaches XWayland: a key no game acts on goes first.
    press_key(DESKTOP_KEY_LEFT_SHIFT);
    return true;
}

// mutter's remote desktop: a session for the keys and buttons, with a screen
// cast of the whole output for motions to absolute places.
bool wayland_desktop::start_gnome_input()
{
    const char *RD = "org.gnome.Mutter.RemoteDesktop", *SC = "org.gnome.Mutter.ScreenCast";
    // Kept between attempts: a retry after a failure further down goes on with the session already
    // made. Only a failed Start, at the end, drops it.
    if (remote_session.empty())
        remote_session = single_path(call(bus, RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession", nullptr, &why));
    if (remote_session.empty())
        return false;
    GVariant *id = call(bus, RD, remote_session.c_str(), "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId"), &why);
    if (!id)
        return false;
    GVariant *boxed = nullptr;
    // The property comes boxed in a variant inside the reply's tuple. "(v)" hands out a reference
    // of its own, so both the box and the reply are released once the text is copied.
    g_variant_get(id, "(v)", &boxed);
    std::string session_id = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(id);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    // Ties the screen cast to the input session, so that pointer_to can name the cast's stream as
    // the area its coordinates refer to.
    g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", g_variant_new_string(session_id.c_str()));
    std::string cast = single_path(call(bus, SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                                        g_variant_new("(a{sv})", &options), &why));
    if (cast.empty())
        return false;
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
    stream = single_path(call(bus, SC, cast.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                              g_variant_new("(sa{sv})", "", &none), &why));
    if (stream.empty())
        return false;
    if (call_for_effect(bus, RD, remote_session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr,
                        &why))
        return true;
    remote_session.clear();
    return false;
}

// A call that fails reads as "not open", so close_overview goes on waiting while the shell does
// not answer yet.
bool wayland_desktop::overview_open()
{
    const char *SHELL = "org.gnome.Shell";
    GVariant *reply = call(bus, SHELL, "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", SHELL, "OverviewActive"));
    if (!reply)
        return false;
    GVariant *active = nullptr;
    g_variant_get(reply, "(v)", &active);
    bool open = g_variant_get_boolean(active);
    g_variant_unref(active);
    g_variant_unref(reply);
    return open;
}

// GNOME Shell ends its start-up by opening its Activities overview: once it
// has, it is closed with ESC, as a player would. Closed before then, it
// would open over the game. (A new input device's first key can be lost:
// ESC is given until the overview is gone.)
bool wayland_desktop::close_overview()
{
    if (!wait_until(DESKTOP_START_LIMIT_S, [&] { return overview_open(); }, 100)) {
        why = "GNOME's overview never opened: its start-up did not end";
        return false;
    }
    bool closed = give_until_seen([&] { press_key(DESKTOP_KEY_ESC); }, [&] { return !overview_open(); }, 3, 10, 10);
    if (!closed)
        why = "GNOME's overview did not close";
    return closed;
}

namespace {

// Carries what add_global finds back to start_kde_input, which hands it to the listener as `data`.
struct fake_input_globals {
    org_kde_kwin_fake_input *fake_input = nullptr;
};

// Runs once for each global the compositor announces, and binds the fake input alone. An older
// version than WITH_KEYS is passed over as if absent; a newer one is still bound at 4, the version
// whose requests are used here.
void add_global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    const uint32_t WITH_KEYS = 4;
    auto *globals = static_cast<fake_input_globals *>(data);
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= WITH_KEYS)
        globals->fake_input = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, WITH_KEYS));
}

// Empty but needed: libwayland aborts when an event arrives for a listener entry that is null.
void remove_global(void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener registry_listener = {add_global, remove_global};

}  // namespace

// KWin's fake input, a Wayland protocol of its own: this process is its client.
bool wayland_desktop::start_kde_input()
{
    // A connection made by an earlier attempt is used again, so retries do not pile up
    // connections.
    if (!wayland)
        wayland = wl_display_connect((folder + "/run/wayland-0").c_str());
    if (!wayland) {
        why = "cannot connect to KWin's Wayland socket";
        return false;
    }
    fake_input_globals globals;
    wl_registry *registry = wl_display_get_registry(wayland);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    // The roundtrip returns after the compositor has answered everything sent so far, so by then
    // add_global has seen the globals. The registry is destroyed before `globals`, a local the
    // listener points to, goes out of scope.
    wl_display_roundtrip(wayland);
    wl_registry_destroy(registry);
    if (!globals.fake_input) {
        why = "KWin offers no fake input";
        return false;
    }
    fake_input = globals.fake_input;
    org_kde_kwin_fake_input_authenticate(fake_input, "velkor tests", "the game's end-to-end tests");
    return wl_display_roundtrip(wayland) >= 0;
}

// One of mutter's remote desktop session's input calls.
void wayland_desktop::notify_remote_desktop(const char *method, GVariant *arguments)
{
    // A failed call is not reported. The call waits for its reply, so events reach the compositor
    // in the order they were given.
    call_for_effect(bus, "org.gnome.Mutter.RemoteDesktop", remote_session.c_str(),
                    "org.gnome.Mutter.RemoteDesktop.Session", method, arguments);
}

void wayland_desktop::key(int code, bool down)
{
    if (kind == GNOME_DESKTOP) {
        // The casts matter: g_variant_new reads its variable arguments by the format string, so
        // each must have exactly the type its letter names.
        notify_remote_desktop("NotifyKeyboardKeycode", g_variant_new("(ub)", (guint32)code, (gboolean)down));
    } else if (fake_input) {
        org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)code, down ? 1 : 0);
        // Requests are buffered on the client's side; the roundtrip sends them and waits until
        // KWin has handled them. The pointer and button methods do the same.
        wl_display_roundtrip(wayland);
    }
}

void wayland_desktop::press_key(int code, int hold_ms)
{
    key(code, true);
    pause_ms(hold_ms);
    key(code, false);
}

// mutter reads the coordinates relative to `stream`, so start_gnome_input must have succeeded. The
// Wayland protocol takes 24.8 fixed-point numbers: 710 is sent as 181760.
void wayland_desktop::pointer_to(int x, int y)
{
    if (kind == GNOME_DESKTOP) {
        notify_remote_desktop("NotifyPointerMotionAbsolute",
                              g_variant_new("(sdd)", stream.c_str(), (double)x, (double)y));
    } else if (fake_input) {
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_int(x), wl_fixed_from_int(y));
        wl_display_roundtrip(wayland);
    }
}

void wayland_desktop::pointer_by(int dx, int dy)
{
    if (kind == GNOME_DESKTOP) {
        notify_remote_desktop("NotifyPointerMotionRelative", g_variant_new("(dd)", (double)dx, (double)dy));
    } else if (fake_input) {
        org_kde_kwin_fake_input_pointer_motion(fake_input, wl_fixed_from_int(dx), wl_fixed_from_int(dy));
        wl_display_roundtrip(wayland);
    }
}

void wayland_desktop::button(bool down)
{
    const int LEFT_BUTTON = 0x110;  // BTN_LEFT
    if (kind == GNOME_DESKTOP) {
        notify_remote_desktop("NotifyPointerButton", g_variant_new("(ib)", LEFT_BUTTON, (gboolean)down));
    } else if (fake_input) {
        org_kde_kwin_fake_input_button(fake_input, LEFT_BUTTON, down ? 1 : 0);
        wl_display_roundtrip(wayland);
    }
}

// ---- pictures -------------------------------------------------------------------

screen_shot wayland_desktop::capture(bool with_pointer)
{
    return kind == GNOME_DESKTOP ? capture_gnome(with_pointer) : capture_kde(with_pointer);
}

// GNOME Shell's screenshot call answers only the screenshot tool's bus name,
// which this connection takes first; it writes a PNG file.
screen_shot wayland_desktop::capture_gnome(bool with_pointer)
{
    // The name belongs to the connection and is kept as long as it lives, so it is requested for
    // the first picture and not again.
    if (!screenshot_name_held) {
        GVariant *reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "RequestName", g_variant_new("(su)", "org.gnome.Screenshot", 4u));
        if (!reply)
            return screen_shot();
        g_variant_unref(reply);
        screenshot_name_held = true;
    }
    std::string path = folder + "/screenshot.png";
    GVariant *reply = call(bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                           "org.gnome.Shell.Screenshot", "Screenshot",
                           g_variant_new("(bbs)", (gboolean)with_pointer, FALSE, path.c_str()));
    if (!reply)
        return screen_shot();
    gboolean taken = FALSE;
    g_variant_get(reply, "(b&s)", &taken, nullptr);
    g_variant_unref(reply);
    screen_shot shot = taken ? read_png(path) : screen_shot();
    // Removed after each reading, so that a later picture cannot be mistaken for this one.
    fs::remove(path);
    return shot;
}

// KWin's screenshot call writes the raw image into a pipe it is given, and
// says its size and QImage format in its reply.
screen_shot wayland_desktop::capture_kde(bool with_pointer)
{
    int pipe_ends[2];
    // Close-on-exec keeps the write end out of programs started from this process; a copy held
    // open there would keep the pipe from ending.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return screen_shot();
    GUnixFDList *fds = g_unix_fd_list_new_from_array(&pipe_ends[1], 1);  // takes the write end
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(with_pointer));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    GError *error = nullptr;
    // The file descriptor travels beside the message: the 0 given for "h" is its index in `fds`.
    GVariant *reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
        g_variant_new("(a{sv}h)", &options, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, DBUS_CALL_LIMIT_MS, fds, nullptr,
        nullptr, &error);
    // Releasing the list closes this process's write end. It has to happen before the reading
    // below, which could not see the end of the picture while that end stays open.
    g_object_unref(fds);
    if (error)
        g_error_free(error);
    if (!reply) {
        close(pipe_ends[0]);
        return screen_shot();
    }
    std::vector<unsigned char> data = read_to_end(pipe_ends[0], DBUS_CALL_LIMIT_MS);
    close(pipe_ends[0]);
    GVariant *results = g_variant_get_child_value(reply, 0);
    // A key that is missing or of another type leaves its zero, and a zero width or format is
    // refused below.
    guint32 width = 0, height = 0, stride = 0, format = 0;
    g_variant_lookup(results, "width", "u", &width);
    g_variant_lookup(results, "height", "u", &height);
    g_variant_lookup(results, "stride", "u", &stride);
    g_variant_lookup(results, "format", "u", &format);
    g_variant_unref(results);
    g_variant_unref(reply);
    // QImage's 32-bit formats (RGB32, ARGB32, premultiplied): 0xAARRGGBB in
    // the machine's order, so B, G, R, A in memory here.
    const guint32 RGB32 = 4, ARGB32_PREMULTIPLIED = 6;
    // Besides unknown formats this refuses a picture cut short by the reading limit: 1920 x 1080
    // with a stride of 7680 must bring 8,294,400 bytes. The product is computed in size_t, so it
    // does not wrap at 32 bits.
    if (format < RGB32 || format > ARGB32_PREMULTIPLIED || width == 0 || data.size() < (size_t)stride * height)
        return screen_shot();
    std::vector<unsigned char> rgba(4 * (size_t)width * height);
    for (guint32 y = 0; y < height; y++)
        for (guint32 x = 0; x < width; x++) {
            // Source rows are `stride` bytes apart and may carry padding; the result is packed at
            // four bytes a pixel. The bytes 10, 20, 30 in memory become 30, 20, 10, with the
            // fourth set to 255 so that each accepted format comes out opaque.
            const unsigned char *from = &data[(size_t)y * stride + 4 * x];
            unsigned char *to = &rgba[4 * ((size_t)y * width + x)];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
        }
    return screen_shot((int)width, (int)height, 0, 0, (int)width, (int)height, rgba.data());
}
