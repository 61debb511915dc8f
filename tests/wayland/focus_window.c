/* A plain Wayland window that stands in for a Wayland-native program the
 * player has in front, such as a terminal: it maps a grey toplevel window,
 * says on stdout when the keyboard comes to it ("focused") and goes
 * ("unfocused"), and lives until it is killed or its window closed. */
#define _GNU_SOURCE  /* memfd_create */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

/* The top byte of GREY is unused in the XRGB format the buffer is created with. */
enum { WIDTH = 480, HEIGHT = 320, GREY = 0xff808080 };

/* Null until add_global binds them; main checks all four before using any. */
static struct wl_compositor *compositor;
static struct wl_shm *shm;
static struct wl_seat *seat;
static struct xdg_wm_base *wm_base;
static int running = 1;

static void say(const char *line)
{
    /* Stdout into a pipe is buffered in blocks, so without the flush a reader would not see the
       line in time, and killing the program would lose it. */
    printf("%s\n", line);
    fflush(stdout);
}

static void wm_base_ping(void *data, struct xdg_wm_base *base, uint32_t serial)
{
    (void)data;
    /* The serial must be the one from the ping. A client that does not answer may be treated as
       hung by the compositor. */
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {wm_base_ping};

static void keyboard_keymap(void *data, struct wl_keyboard *keyboard, uint32_t format, int32_t fd, uint32_t size)
{
    (void)data, (void)keyboard, (void)format, (void)size;
    /* The received descriptor belongs to the client, so it is closed even though the keymap is not
       used; otherwise each new keymap would leak one. */
    close(fd);
}

static void keyboard_enter(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface,
                           struct wl_array *keys)
{
    (void)data, (void)keyboard, (void)serial, (void)surface, (void)keys;
    say("focused");
}

static void keyboard_leave(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface)
{
    (void)data, (void)keyboard, (void)serial, (void)surface;
    say("unfocused");
}

/* Does nothing but must exist: libwayland aborts the program when an event arrives for a null
   listener entry. The other empty handlers are there for the same reason. */
static void keyboard_key(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t time, uint32_t key,
                         uint32_t state)
{
    (void)data, (void)keyboard, (void)serial, (void)time, (void)key, (void)state;
}

static void keyboard_modifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t depressed,
                               uint32_t latched, uint32_t locked, uint32_t group)
{
    (void)data, (void)keyboard, (void)serial, (void)depressed, (void)latched, (void)locked, (void)group;
}

static void keyboard_repeat_info(void *data, struct wl_keyboard *keyboard, int32_t rate, int32_t delay)
{
    (void)data, (void)keyboard, (void)rate, (void)delay;
}

static const struct wl_keyboard_listener keyboard_listener = {
    keyboard_keymap, keyboard_enter, keyboard_leave, keyboard_key, keyboard_modifiers, keyboard_repeat_info};

static void add_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                       uint32_t version)
{
    (void)data, (void)version;
    /* Globals are recognised by interface name, while `name` is the number the registry uses for
       binding. The versions asked for are fixed, so the compositor has to offer at least those. If
       an interface is announced twice, the later one is kept. */
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 5);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
}

static void remove_global(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {add_global, remove_global};

/* One grey buffer in shared memory, attached once: the window never changes. */
static struct wl_buffer *grey_buffer(void)
{
    /* 480 * 4 = 1920 bytes a row, and 1920 * 320 = 614400 bytes in all. */
    int stride = WIDTH * 4, size = stride * HEIGHT;
    int fd = memfd_create("focus-window", MFD_CLOEXEC);
    /* A new memfd is empty, so it must be given its size before the mapping is written to. */
    if (fd < 0 || ftruncate(fd, size) != 0)
        return NULL;
    uint32_t *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return NULL;
    for (int i = 0; i < WIDTH * HEIGHT; i++)
        pixels[i] = GREY;
    /* The pixels stay in the shared file after the unmapping; the compositor reads them through
       its own mapping of the descriptor. */
    munmap(pixels, size);
    struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, WIDTH, HEIGHT, stride, WL_SHM_FORMAT_XRGB8888);
    /* The buffer keeps the pool's memory alive, so the pool can go at once. The descriptor can be
       closed too, because libwayland sends a duplicate. */
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

/* At file scope because surface_configure uses them; main sets both before it dispatches the
   events that lead there. */
static struct wl_surface *surface;
static struct wl_buffer *buffer;

static void surface_configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial)
{
    (void)data;
    /* The acknowledgement must come before the commit that answers the configure. The first time
       round, this commit is what makes the window appear; later ones attach the same buffer again. */
    xdg_surface_ack_configure(xdg_surface, serial);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_commit(surface);
}

static const struct xdg_surface_listener surface_listener = {surface_configure};

/* The suggested size is ignored, so the window keeps the size of its buffer. */
static void toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t width, int32_t height,
                               struct wl_array *states)
{
    (void)data, (void)toplevel, (void)width, (void)height, (void)states;
}

static void toplevel_close(void *data, struct xdg_toplevel *toplevel)
{
    (void)data, (void)toplevel;
    /* The loop in main sees this once the current dispatch returns, so the connection is closed
       there and not inside a handler. */
    running = 0;
}

/* Sent only to a newer xdg_wm_base than the one bound here. */
static void toplevel_bounds(void *data, struct xdg_toplevel *toplevel, int32_t width, int32_t height)
{
    (void)data, (void)toplevel, (void)width, (void)height;
}

static void toplevel_capabilities(void *data, struct xdg_toplevel *toplevel, struct wl_array *capabilities)
{
    (void)data, (void)toplevel, (void)capabilities;
}

/* The entries must stand in the order in which the protocol declares the events. */
static const struct xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close, toplevel_bounds,
                                                               toplevel_capabilities};

int main(void)
{
    /* NULL takes the display name from the environment. */
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "focus_window: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* Waits until the compositor has handled the registry request, so every global present now has
       been through add_global before the check below. */
    wl_display_roundtrip(display);
    if (!compositor || !shm || !seat || !wm_base) {
        fprintf(stderr, "focus_window: the compositor lacks a global this window needs\n");
        return 1;
    }
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    wl_keyboard_add_listener(wl_seat_get_keyboard(seat), &keyboard_listener, NULL);
    buffer = grey_buffer();
    if (!buffer) {
        fprintf(stderr, "focus_window: no shared memory for the window\n");
        return 1;
    }
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface *xdg_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg_surface, &surface_listener, NULL);
    struct xdg_toplevel *toplevel = xdg_surface_get_toplevel(xdg_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, "focus window");
    xdg_toplevel_set_app_id(toplevel, "velkor-tests-focus-window");
    /* This commit must carry no buffer: it asks for the first configure event, and a buffer may be
       attached only after that is acknowledged. */
    wl_surface_commit(surface);
    /* Each dispatch sends pending requests and blocks until events arrive. A lost connection gives
       -1 and ends the loop just as closing the window does, with exit status 0. */
    while (running && wl_display_dispatch(display) != -1) {
    }
    wl_display_disconnect(display);
    return 0;
}
