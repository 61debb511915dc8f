/* The browser's drivers for Allegro 4.4: the system, the screen, the keyboard,
 * the mouse and the timer, and empty lists of sound and joystick drivers.
 *
 * The library runs on the page's one thread, so it may only wait by handing
 * control back to the browser: the program is built with Emscripten's
 * ASYNCIFY, and the waits here (EM_ASYNC_JS) suspend it until the browser
 * resumes it. Every input arrives while it is suspended.
 *
 * The screen is a memory bitmap in the program's memory, 16-bit 565 (or
 * 15-bit 555) with red on top as on the Linux build's X screen. It is copied
 * to the page's canvas (Module.canvas, made the mode's size) through a table
 * of 65536 RGBA words, the library's own reading of each value (getr, getg,
 * getb), and putImageData. It is copied by vsync(), which then waits for the
 * browser's next animation frame, so a program that calls vsync() once a
 * frame runs at the display's pace and no faster. vsync() copies only a
 * screen that differs from what the canvas shows; once the screen has stood
 * still for a few frames, it waits for the page's next key or pointer event
 * instead, or a quarter of a second, since until then the program has
 * nothing new to show: a still screen costs a comparison four times a
 * second. The screen is also copied on the next animation frame after any
 * other wait (rest()), so what a slide or a pause draws straight on the
 * screen shows too, at most once a frame.
 *
 * Keys come from the page's keydown and keyup events: KeyboardEvent.code, the
 * key's place on the keyboard whatever its layout, gives the scancode, fed to
 * the library's key handler. The browser's own repeats are dropped. The
 * pointer comes from the canvas's pointer events: its place is scaled from
 * the canvas's shown size (getBoundingClientRect) to the screen's, so a page
 * may show the canvas at any size (it must give it no border nor padding);
 * the buttons are the event's (left, right, middle), and a touch is the left
 * button. A press shorter than a frame would come and go while the program
 * is suspended and never be seen, so a key or button let go too soon stays
 * down until the program has had its look: until its next rest(0), which a
 * program calls while it waits for a release, or the end of the frame after
 * the one it was pressed in (vsync() twice), so that a loop that reads the
 * keys once a frame sees it whenever in the frame it came. Leaving the page
 * (blur) lets every key and button go.
 *
 * rest(n) waits on the browser's clock (setTimeout). A timer wakes late, by a
 * millisecond or more, which over a slide's many short rests would make it
 * far slower than on the desktop: the time a rest oversleeps is owed, and
 * taken off the rests that follow (a rest the debt covers returns at once),
 * so a run of rests takes the time asked in all. The debt is capped, so a
 * page left in the background does not cut the pauses after it. rest(0)
 * always hands control to the browser (a zero timeout), so a program that
 * waits for a key's or a button's release by polling with rest(0) sees it.
 *
 * allegro_message() hands its text to the page (Module.allegroMessage, or
 * the console without one) and returns at once: the page shows it. */

#include <emscripten.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "allegro.h"
#include "allegro/internal/aintern.h"
#include "weballeg.h"

#define DRIVER_ID AL_ID('W', 'E', 'B', ' ')
#define MAX_OWED_MS 100.0

/* The page's side. ---------------------------------------------------------*/

EM_JS(void, page_show_message, (const char *text), {
   var message = UTF8ToString(text);
   if (Module['allegroMessage'])
      Module['allegroMessage'](message);
   else
      out(message);
});

EM_JS(void, page_set_title, (const char *text), {
   document.title = UTF8ToString(text);
});

/* The screen's pixels, its size and the colour table, or none (pixels 0). A
 * copy may be asked for at the next animation frame while the program waits. */
EM_JS(void, page_set_screen, (uint16_t *pixels, int w, int h, uint32_t *colours), {
   var canvas = Module['canvas'];
   var screen = { pixels: pixels, w: w, h: h, colours: colours, copy_asked: false };
   if (pixels) {
      canvas.width = w;
      canvas.height = h;
      screen.context = canvas.getContext('2d', { alpha: false });
      screen.image = screen.context.createImageData(w, h);
   }
   Module['allegroScreen'] = screen;
   Module['allegroCopyScreen'] = function() {
      var s = Module['allegroScreen'];
      s.copy_asked = false;
      if (!s.pixels)
         return;
      var source = HEAPU16.subarray(s.pixels >> 1, (s.pixels >> 1) + s.w * s.h);
      var colours = HEAPU32.subarray(s.colours >> 2, (s.colours >> 2) + 65536);
      var target = new Uint32Array(s.image.data.buffer);
      for (var i = 0; i < source.length; i++)
         target[i] = colours[source[i]];
      s.context.putImageData(s.image, 0, 0);
   };
});

EM_JS(void, page_copy_screen, (void), {
   Module['allegroCopyScreen']();
});

EM_JS(void, page_copy_screen_at_next_frame, (void), {
   var screen = Module['allegroScreen'];
   if (!screen || !screen.pixels || screen.copy_asked)
      return;
   screen.copy_asked = true;
   requestAnimationFrame(function() { Module['_web_show_screen'](); });
});

/* The next animation frame; or, for a still screen, the next key or pointer
 * event (Module.allegroWake), at most a quarter of a second. */
EM_ASYNC_JS(void, page_wait_for_frame, (int still), {
   await new Promise(function(resume) {
      if (!still) {
         requestAnimationFrame(resume);
         return;
      }
      var timer = setTimeout(wake, 250);
      function wake() {
         clearTimeout(timer);
         Module['allegroWake'] = null;
         resume();
      }
      Module['allegroWake'] = wake;
   });
});

EM_JS(void, page_wake_up, (void), {
   if (Module['allegroWake'])
      Module['allegroWake']();
});

EM_ASYNC_JS(void, page_wait_ms, (double ms), {
   await new Promise(function(resume) { setTimeout(resume, ms); });
});

/* Keys: the code of each key event is written into `code` before the call
 * into web_key_event. */
EM_JS(void, page_listen_to_keys, (char *code, int size), {
   function send(event, down) {
      if (event.repeat)
         return;
      stringToUTF8(event.code, code, size);
      var ascii = event.key.length == 1 ? event.key.charCodeAt(0) & 0x7f : 0;
      Module['_web_key_event'](down, ascii);
   }
   var listeners = {
      keydown: function(event) { send(event, 1); },
      keyup: function(event) { send(event, 0); },
      blur: function() { Module['_web_let_go_of_everything'](); }
   };
   for (var type in listeners)
      window.addEventListener(type, listeners[type]);
   Module['allegroKeyListeners'] = listeners;
});

EM_JS(void, page_stop_listening_to_keys, (void), {
   var listeners = Module['allegroKeyListeners'];
   for (var type in listeners)
      window.removeEventListener(type, listeners[type]);
});

/* The pointer, scaled from the canvas's shown size to the screen's. */
EM_JS(void, page_listen_to_pointer, (void), {
   var canvas = Module['canvas'];
   function send(event) {
      var screen = Module['allegroScreen'];
      var box = canvas.getBoundingClientRect();
      if (!screen || !screen.pixels || box.width <= 0 || box.height <= 0)
         return;
      var x = Math.floor((event.clientX - box.left) * screen.w / box.width);
      var y = Math.floor((event.clientY - box.top) * screen.h / box.height);
      Module['_web_mouse_event'](x, y, event.buttons & 7);
   }
   var listeners = {
      pointerdown: function(event) {
         canvas.setPointerCapture(event.pointerId);
         event.preventDefault();
         send(event);
      },
      pointermove: send,
      pointerup: send,
      pointercancel: function(event) { Module['_web_mouse_event'](-1, -1, 0); },
      contextmenu: function(event) { event.preventDefault(); }
   };
   for (var type in listeners)
      canvas.addEventListener(type, listeners[type]);
   Module['allegroPointerListeners'] = listeners;
});

EM_JS(void, page_stop_listening_to_pointer, (void), {
   var listeners = Module['allegroPointerListeners'];
   for (var type in listeners)
      Module['canvas'].removeEventListener(type, listeners[type]);
});

/* The system. ---------------------------------------------------------------*/

static int system_init(void)
{
   os_type = OSTYPE_UNIX;
   return 0;
}

static void system_exit(void)
{
}

static void system_get_executable_name(char *output, int size)
{
   _al_sane_strncpy(output, "/allegro", size);
}

static void system_message(AL_CONST char *text)
{
   page_show_message(text);
}

static void system_set_window_title(AL_CONST char *name)
{
   page_set_title(name);
}

/* A page has no close button of its own to report. */
static int system_set_close_button_callback(void (*proc)(void))
{
   (void)proc;
   return -1;
}

/* A canvas shows true colour. */
static int system_desktop_color_depth(void)
{
   return 32;
}

/* The page scales the canvas to its window: no desktop size limits a mode. */
static int system_get_desktop_resolution(int *width, int *height)
{
   (void)width;
   (void)height;
   return -1;
}

static void let_go_of_released_input(int pressed_before);
static int frames_begun;  /* vsync() calls that have returned */

/* rest(0). */
static void system_yield_timeslice(void)
{
   let_go_of_released_input(frames_begun + 1);
   page_copy_screen_at_next_frame();
   page_wait_ms(0);
}

static SYSTEM_DRIVER system_web = {
   DRIVER_ID, EMPTY_STRING, EMPTY_STRING, "Browser",
   system_init, system_exit, system_get_executable_name,
   NULL, /* find_resource */
   system_set_window_title, system_set_close_button_callback, system_message,
   NULL, NULL, NULL, /* assert, save_console_state, restore_console_state */
   NULL, NULL, NULL, NULL, NULL, /* bitmaps: the library's own */
   NULL, NULL, /* read_hardware_palette, set_palette_range */
   NULL, /* get_vtable */
   NULL, NULL, /* set_display_switch_mode, display_switch_lock */
   system_desktop_color_depth, system_get_desktop_resolution,
   NULL, /* get_gfx_safe_mode */
   system_yield_timeslice,
   NULL, NULL, NULL, NULL, /* mutexes: one thread */
   NULL, NULL, NULL, NULL, NULL, NULL, NULL /* the driver lists below */
};

/* The screen. ---------------------------------------------------------------*/

static uint16_t *screen_pixels;
static uint16_t *shown_pixels;  /* what the canvas shows */
static size_t screen_size;      /* in bytes */
static uint32_t screen_colours[65536];

/* Frames in a row that showed nothing new, since the last input. A program
 * may draw the effect of an input a pass or two after it, so a screen counts
 * as still only after a few. */
#define STILL_FRAMES_BEFORE_REST 4
static int still_frames;

/* An input: the program looks at it at once, and draws what it does. */
static void wake_up(void)
{
   still_frames = 0;
   page_wake_up();
}

/* The canvas's RGBA (little-endian words) for each of the screen's values,
 * as the library itself reads them back. */
static void fill_colour_table(int depth)
{
   for (int value = 0; value < 65536; value++) {
      uint32_t r = getr_depth(depth, value), g = getg_depth(depth, value), b = getb_depth(depth, value);
      screen_colours[value] = 0xff000000u | b << 16 | g << 8 | r;
   }
}

static BITMAP *screen_init(int w, int h, int v_w, int v_h, int depth)
{
   if (depth != 15 && depth != 16) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "Only 15- and 16-bit colour in the browser");
      return NULL;
   }
   if ((v_w != 0 && v_w != w) || (v_h != 0 && v_h != h)) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "No virtual screen in the browser");
      return NULL;
   }
   screen_size = (size_t)w * h * sizeof *screen_pixels;
   screen_pixels = calloc(1, screen_size);
   shown_pixels = calloc(1, screen_size);
   if (!screen_pixels || !shown_pixels) {
      free(screen_pixels);
      free(shown_pixels);
      screen_pixels = shown_pixels = NULL;
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "Not enough memory for the screen");
      return NULL;
   }
   /* The same layout as the Linux build's 16-bit X screen: red on top. */
   _rgb_r_shift_15 = 10; _rgb_g_shift_15 = 5; _rgb_b_shift_15 = 0;
   _rgb_r_shift_16 = 11; _rgb_g_shift_16 = 5; _rgb_b_shift_16 = 0;
   BITMAP *bitmap = _make_bitmap(w, h, (uintptr_t)screen_pixels, gfx_driver, depth, w * (int)sizeof *screen_pixels);
   if (!bitmap) {
      free(screen_pixels);
      free(shown_pixels);
      screen_pixels = shown_pixels = NULL;
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "Not enough memory for the screen");
      return NULL;
   }
   gfx_driver->w = w;
   gfx_driver->h = h;
   fill_colour_table(depth);
   page_set_screen(screen_pixels, w, h, screen_colours);
   return bitmap;
}

static void screen_exit(BITMAP *bitmap)
{
   (void)bitmap;
   page_set_screen(NULL, 0, 0, NULL);
   free(screen_pixels);
   free(shown_pixels);
   screen_pixels = shown_pixels = NULL;
}

/* Copies the screen to the canvas, and keeps what it shows. */
EMSCRIPTEN_KEEPALIVE void web_show_screen(void)
{
   if (!screen_pixels)
      return;
   memcpy(shown_pixels, screen_pixels, screen_size);
   page_copy_screen();
}

void web_vsync(void)
{
   let_go_of_released_input(frames_begun);
   if (!screen_pixels || memcmp(shown_pixels, screen_pixels, screen_size) == 0) {
      still_frames++;
   } else {
      still_frames = 0;
      web_show_screen();
   }
   page_wait_for_frame(still_frames >= STILL_FRAMES_BEFORE_REST);
   frames_begun++;
}

static GFX_DRIVER gfx_web = {
   DRIVER_ID, EMPTY_STRING, EMPTY_STRING, "Canvas",
   screen_init, screen_exit,
   NULL, /* scroll */
   web_vsync,
   NULL, NULL, NULL, NULL, /* set_palette, request_scroll, poll_scroll, enable_triple_buffer */
   NULL, NULL, NULL, NULL, /* video bitmaps */
   NULL, NULL, /* system bitmaps */
   NULL, NULL, NULL, NULL, /* the mouse's sprite: drawn by the library */
   NULL, NULL, NULL, NULL, NULL, /* drawing_mode, video state, blender, fetch_mode_list */
   0, 0, /* w, h: set by screen_init */
   TRUE, /* linear */
   0, 0, 0, 0, /* bank_size, bank_gran, vid_mem, vid_phys_base */
   TRUE /* windowed */
};

/* Keys. ---------------------------------------------------------------------*/

static char key_code[32];

/* Keys whose release came before the program had its look, to let go
 * later, and when each key was pressed (frames_begun then). */
static char key_let_go_later[KEY_MAX];
static int key_pressed_in[KEY_MAX];

struct named_key {
   const char *code;
   int scancode;
};

static const struct named_key NAMED_KEYS[] = {
   { "Escape", KEY_ESC }, { "Backquote", KEY_TILDE }, { "Minus", KEY_MINUS }, { "Equal", KEY_EQUALS },
   { "Backspace", KEY_BACKSPACE }, { "Tab", KEY_TAB }, { "BracketLeft", KEY_OPENBRACE },
   { "BracketRight", KEY_CLOSEBRACE }, { "Enter", KEY_ENTER }, { "Semicolon", KEY_COLON },
   { "Quote", KEY_QUOTE }, { "Backslash", KEY_BACKSLASH }, { "IntlBackslash", KEY_BACKSLASH2 },
   { "Comma", KEY_COMMA }, { "Period", KEY_STOP }, { "Slash", KEY_SLASH }, { "Space", KEY_SPACE },
   { "Insert", KEY_INSERT }, { "Delete", KEY_DEL }, { "Home", KEY_HOME }, { "End", KEY_END },
   { "PageUp", KEY_PGUP }, { "PageDown", KEY_PGDN }, { "ArrowLeft", KEY_LEFT }, { "ArrowRight", KEY_RIGHT },
   { "ArrowUp", KEY_UP }, { "ArrowDown", KEY_DOWN }, { "NumpadDivide", KEY_SLASH_PAD },
   { "NumpadMultiply", KEY_ASTERISK }, { "NumpadSubtract", KEY_MINUS_PAD }, { "NumpadAdd", KEY_PLUS_PAD },
   { "NumpadDecimal", KEY_DEL_PAD }, { "NumpadEnter", KEY_ENTER_PAD }, { "PrintScreen", KEY_PRTSCR },
   { "Pause", KEY_PAUSE }, { "ShiftLeft", KEY_LSHIFT }, { "ShiftRight", KEY_RSHIFT },
   { "ControlLeft", KEY_LCONTROL }, { "ControlRight", KEY_RCONTROL }, { "AltLeft", KEY_ALT },
   { "AltRight", KEY_ALTGR }, { "MetaLeft", KEY_LWIN }, { "MetaRight", KEY_RWIN }, { "ContextMenu", KEY_MENU },
   { "ScrollLock", KEY_SCRLOCK }, { "NumLock", KEY_NUMLOCK }, { "CapsLock", KEY_CAPSLOCK },
};

/* The scancode of a KeyboardEvent.code, or 0 for a key the library lacks. */
static int scancode_of(const char *code)
{
   size_t length = strlen(code);
   if (length == 4 && strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z')
      return KEY_A + (code[3] - 'A');
   if (length == 6 && strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9')
      return KEY_0 + (code[5] - '0');
   if (length == 7 && strncmp(code, "Numpad", 6) == 0 && code[6] >= '0' && code[6] <= '9')
      return KEY_0_PAD + (code[6] - '0');
   if (code[0] == 'F' && length >= 2 && length <= 3) {
      int n = atoi(code + 1);
      if (n >= 1 && n <= 12)
         return KEY_F1 + n - 1;
   }
   for (size_t i = 0; i < sizeof NAMED_KEYS / sizeof NAMED_KEYS[0]; i++)
      if (strcmp(code, NAMED_KEYS[i].code) == 0)
         return NAMED_KEYS[i].scancode;
   return 0;
}

EMSCRIPTEN_KEEPALIVE void web_key_event(int down, int ascii)
{
   int scancode = scancode_of(key_code);
   if (!scancode || !keyboard_driver)
      return;
   if (down) {
      key_let_go_later[scancode] = 0;
      key_pressed_in[scancode] = frames_begun;
      _handle_key_press(ascii, scancode);
   } else if (key_pressed_in[scancode] < frames_begun) {
      key_let_go_later[scancode] = 0;
      _handle_key_release(scancode);
   } else {
      key_let_go_later[scancode] = 1;
   }
   wake_up();
}

static int keyboard_init(void)
{
   memset(key_let_go_later, 0, sizeof key_let_go_later);
   page_listen_to_keys(key_code, sizeof key_code);
   return 0;
}

static void keyboard_exit(void)
{
   page_stop_listening_to_keys();
}

static KEYBOARD_DRIVER keyboard_web = {
   DRIVER_ID, EMPTY_STRING, EMPTY_STRING, "Page keys",
   TRUE, /* autorepeat: the browser's, though its repeats are dropped */
   keyboard_init, keyboard_exit,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL
};

/* The mouse. ----------------------------------------------------------------*/

static int buttons_let_go_later;  /* released before the program had its look */
static int buttons_pressed_in;    /* frames_begun at the last press */

static int clamp(int value, int low, int high)
{
   return value < low ? low : value > high ? high : value;
}

/* x and y are -1 when the browser took the pointer away (pointercancel). */
EMSCRIPTEN_KEEPALIVE void web_mouse_event(int x, int y, int buttons)
{
   if (!mouse_driver || !screen)
      return;
   if (x >= 0 && y >= 0) {
      _mouse_x = clamp(x, 0, SCREEN_W - 1);
      _mouse_y = clamp(y, 0, SCREEN_H - 1);
   }
   int pressed = buttons & ~_mouse_b;
   if (pressed)
      buttons_pressed_in = frames_begun;
   if (buttons_pressed_in < frames_begun)
      buttons_let_go_later = 0;
   else
      buttons_let_go_later = (buttons_let_go_later & ~pressed) | (_mouse_b & ~buttons);
   _mouse_b = buttons | buttons_let_go_later;
   _handle_mouse_input();
   wake_up();
}

static int mouse_init(void)
{
   buttons_let_go_later = 0;
   page_listen_to_pointer();
   return 3;
}

static void mouse_exit(void)
{
   page_stop_listening_to_pointer();
}

static void mouse_position(int x, int y)
{
   _mouse_x = x;
   _mouse_y = y;
   _handle_mouse_input();
}

static MOUSE_DRIVER mouse_web = {
   DRIVER_ID, EMPTY_STRING, EMPTY_STRING, "Page pointer",
   mouse_init, mouse_exit,
   NULL, NULL, /* poll, timer_poll */
   mouse_position,
   NULL, NULL, NULL, NULL, NULL, NULL
};

/* The keys and buttons let go too soon are let go now if they were pressed
 * before the frame `pressed_before` began. */
static void let_go_of_released_input(int pressed_before)
{
   for (int scancode = 0; scancode < KEY_MAX; scancode++) {
      if (key_let_go_later[scancode] && key_pressed_in[scancode] < pressed_before) {
         key_let_go_later[scancode] = 0;
         _handle_key_release(scancode);
      }
   }
   if (buttons_let_go_later && buttons_pressed_in < pressed_before && mouse_driver) {
      _mouse_b &= ~buttons_let_go_later;
      buttons_let_go_later = 0;
      _handle_mouse_input();
   }
}

/* The page left the window: nothing stays held. */
EMSCRIPTEN_KEEPALIVE void web_let_go_of_everything(void)
{
   for (int scancode = 0; scancode < KEY_MAX; scancode++) {
      key_let_go_later[scancode] = 0;
      if (keyboard_driver && key[scancode])
         _handle_key_release(scancode);
   }
   buttons_let_go_later = 0;
   if (mouse_driver && _mouse_b) {
      _mouse_b = 0;
      _handle_mouse_input();
   }
   wake_up();
}

/* The timer. ----------------------------------------------------------------*/

static double owed_ms;

static int timer_init(void)
{
   owed_ms = 0;
   return 0;
}

static void timer_exit(void)
{
}

static void timer_rest(unsigned int ms, void (*callback)(void))
{
   if (callback)
      callback();
   if (owed_ms >= ms) {
      owed_ms -= ms;
      return;
   }
   double asked = ms - owed_ms;
   double start = emscripten_get_now();
   page_copy_screen_at_next_frame();
   page_wait_ms(asked);
   double overslept = emscripten_get_now() - start - asked;
   owed_ms = overslept < 0 ? 0 : overslept > MAX_OWED_MS ? MAX_OWED_MS : overslept;
}

static TIMER_DRIVER timer_web = {
   DRIVER_ID, EMPTY_STRING, EMPTY_STRING, "Browser clock",
   timer_init, timer_exit,
   NULL, NULL, NULL, NULL, /* timed callbacks: the library's own queue, never ticked */
   NULL, NULL, /* retrace simulation */
   timer_rest
};

/* The lists the library picks its drivers from. ---------------------------*/

/* SYSTEM_NONE too, as on every platform: the headless front end starts the
 * library with it to draw into memory bitmaps (the map lab under node). */
_DRIVER_INFO _system_driver_list[] = {
   { DRIVER_ID, &system_web, TRUE }, { SYSTEM_NONE, &system_none, FALSE }, { 0, NULL, 0 }
};
_DRIVER_INFO _gfx_driver_list[] = { { DRIVER_ID, &gfx_web, TRUE }, { 0, NULL, 0 } };
_DRIVER_INFO _keyboard_driver_list[] = { { DRIVER_ID, &keyboard_web, TRUE }, { 0, NULL, 0 } };
_DRIVER_INFO _mouse_driver_list[] = { { DRIVER_ID, &mouse_web, TRUE }, { 0, NULL, 0 } };
_DRIVER_INFO _timer_driver_list[] = { { DRIVER_ID, &timer_web, TRUE }, { 0, NULL, 0 } };

/* No sound and no joystick: the library's "none" drivers only. */
BEGIN_DIGI_DRIVER_LIST
END_DIGI_DRIVER_LIST

BEGIN_MIDI_DRIVER_LIST
END_MIDI_DRIVER_LIST

BEGIN_JOYSTICK_DRIVER_LIST
END_JOYSTICK_DRIVER_LIST
