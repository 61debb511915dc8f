// The page watched: a copy of the site whose index.html first runs the
// driver's watching script (frame_watch.js), its clock pinned, and each load
// of it read back as the figures of one load.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "browser.h"
#include "site_sizes.h"

// How long the driver waits for anything the page is to give.
const double PAGE_WAIT_S = 60;
// The browser's window for every load on a desktop.
const int WINDOW_W = 1100, WINDOW_H = 900;

// The game's clock at the page's start, and the theme every second of the
// run that starts there draws first: the game seeds rand() with the clock's
// second at start-up and draws the first map's theme as its first number
// (rand() % 3; 0 cpu, 1 dino, 2 earth), and the browser's C library (musl's
// rand(), a 64-bit LCG whose high bits it returns) gives runs of seconds that
// all draw the same. Each load checks that the page read its clock only
// within the run before its first frame, and that the game asked first for
// that theme where the page hears of it.
struct pinned_clock {
    const char *theme;  // the theme's folder, as the game names it
    const char *start_ms;
    int seconds;        // every second from the start to this many after it draws the theme
};

// Every desktop load: the earth theme, whose pictures are the largest (1.5
// MB), so the first frame is measured with the most the game ever needs
// before it, and every load draws the same first theme and map rather than
// whichever the second of the load gives.
const pinned_clock DESKTOP_CLOCK = {"earth", "1700000147000", 10};

// The files whose arrival the page's marks list, in the order the page needs them.
const char *const MARKED_FILES[] = {"index.html", "page.js", "velkor.js", "velkor.wasm"};

// The page's marks, each in ms since the navigation's start, printed whether
// an engine made them or not: a "-" says it did not (an engine that falls
// back from instantiateStreaming to instantiate shows it there). Any other
// mark a page makes is printed too.
const char *const PAGE_MARKS[] = {
    "velkor.js runs",
    "wasm instantiateStreaming asked",
    "wasm instantiateStreaming done",
    "wasm instantiate asked",
    "wasm instantiate done",
    "run dependencies met",
    "runtime ready, main() next",
    "the game asks for its first theme",
    "the game waits for its theme",
    "the theme file's bytes in the page",
    "the theme in the program's files",
    "first copy to the canvas",
};

// What one load of the game showed.
struct page_load {
    double first_ms;          // the first frame with the status lines, since the navigation's start
    double from_command_ms;   // the same, since the driver sent the navigation
    double site_bytes;        // the site's files the page had by then, as they are in the site
    double body_bytes;        // the same as Resource Timing gives their bodies (nothing for a cached one)
    double transfer_bytes;    // the same as they came over the connection, where the engine tells
    bool controlled;          // a service worker served the page: it was no first visit
    json viewport;            // the viewport the first frame met: [width, height, a finger's pointer]
    std::map<std::string, double> marks;
    std::map<std::string, json> files;
};

// Asks the page `expression` every `every_s` until it is neither null nor
// undefined, for up to PAGE_WAIT_S; its value.
json wait_for_value(web_browser &browser, const std::string &expression, const std::string &what,
                    double every_s = 0.05);

// A copy of the site in `folder` whose index.html runs `script` (its
// PINNED_CLOCK_MS replaced by the clock's start) before anything else, right
// after "<head>", or after the page's charset (the first thing a browser
// must find in the page) when `after_charset` asks for it; every other file
// is the site's own but the worker, which the build's own script writes
// anew: the worker keeps a file only when its bytes have the hash it lists,
// so the site's worker would never keep the changed page, and no load could
// come from its copy.
void copy_site_running(const std::string &site, const std::string &folder, const std::string &script,
                       const pinned_clock &clock, bool after_charset);

// The copy whose page is watched (frame_watch.js), its clock pinned at `clock`.
void copy_watched_site(const std::string &site, const std::string &folder, const pinned_clock &clock);

// A fresh navigation of the watched copy from a blank page: the old page's
// game is gone before the clock starts. `before` runs on the blank page, and
// the page is asked for its first frame every `poll_s`. Throws when the load
// drew another first theme than `clock` pins.
page_load load_game(web_browser &browser, const std::string &url, const file_sizes &sizes,
                    const pinned_clock &clock = DESKTOP_CLOCK, const std::function<void()> &before = nullptr,
                    double poll_s = 0.05);
