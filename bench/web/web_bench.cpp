// The game in the browser, measured in three engines, each as the browser
// tests start it (tests/web/engines.h): Debian's headless chromium through
// chromedriver, WebKitGTK's MiniBrowser through WebKitWebDriver on an Xvfb of
// its own, and headless firefox-esr through Marionette. Each loads the site
// from 127.0.0.1 and the driver reads
//   - the time from the navigation's start to the first frame that shows
//     the board with its status lines, over loads after the browser's first
//     (the first reported apart), each a first visit (the site's worker and
//     caches forgotten before it, and the load checked to have come without
//     them), and the page's marks on the way there (its files' arrival, the
//     wasm compiled, the program started, the first theme asked for and
//     unpacked),
//   - the bytes the page had loaded when that frame reached the canvas,
//   - the same first frame with no network, from the copy the site's service
//     worker keeps, once a first visit has kept it and the server has
//     stopped; with the bytes that first visit fetched (the page's own and
//     the worker's) and the bytes the copy holds,
//   - a player's neighbour swap against its pauses (the swap benchmark's
//     page, swap_bench.cpp),
//   - the share of a core the page's renderers use while the board is still,
// and, once for all, the site's sizes: the wasm, the theme files, and every
// file gzip-compressed. Each time is a median over several runs; the machine
// may be busy, so the figures are compared with their targets, never
// asserted.
//
// Where Chromium is measured, the game is measured again as a player on a
// phone meets it ("the phone profile" below): each first theme's first
// frame and the bytes before it, a first visit's bytes in all against the
// site's, and Lighthouse's four mobile scores when VELKOR_LIGHTHOUSE names
// its command.
//
//   velkor_web_bench SITE SWAP_SITE [Chromium|WebKit|Firefox]...
//
// (all three engines unless some are named). With VELKOR_WEB_BENCH_LOADS
// naming a file, every load's marks are written there as JSON.
//
// Exits with 0 once every figure is measured, met or not; 1 if one could not be.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "child_process.h"
#include "command.h"
#include "engines.h"
#include "lighthouse.h"
#include "read_file.h"
#include "renderer_cpu.h"
#include "scratch_folder.h"
#include "site.h"

namespace fs = std::filesystem;

const web_engine ENGINES[] = {CHROMIUM, WEBKIT, FIREFOX};

// The first load after the browser starts is slower than any later one (the
// browser's own start-up work); the figure is the median of the later ones.
const int FIRST_FRAME_RUNS = 9;
const int IDLE_WINDOWS = 3;
const double IDLE_WINDOW_S = 4;
// The board counts as still once the canvas has had no new frame this long.
const double STILL_AFTER_MS = 1500;
const int SWAP_PAGE_LOADS = 3;
const double PAGE_WAIT_S = 60;
const int WINDOW_W = 1100, WINDOW_H = 900;

const double FIRST_FRAME_TARGET_MS = 500;
const double SWAP_TARGET_RATIO = 1.15;
const double IDLE_TARGET_SHARE = 0.1;
const double WASM_TARGET_BYTES = 400e3;
const double GZIP_TARGET_BYTES = 2e6;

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

// The first thing the page runs, put at the head of the served copy of its
// index.html, the same in every engine (no engine's driver has to inject
// it). Every copy of the screen to the game's canvas (the platform's
// putImageData) is noted, with the time of the first one that shows the
// status lines (non-black pixels in the strip at rows 720..739, from column
// 170), in ms since the navigation's start (performance.now()); with it, the
// bytes every file the page had by then took (the Resource Timing API), and
// the page's marks on the way: the loader's start (its Module taken over),
// the wasm compiled and instantiated, its memory grown, the run's
// dependencies met, the runtime ready (main() is called next), the first
// theme asked for, its bytes in the page and in the program's files. They
// only watch: every hook hands on to what it replaces. Whether a service
// worker served the page is read as it starts, before the page's own worker
// could take it over. The page's clock
// (Date.now, which the game's time() reads) starts at PINNED_CLOCK_MS and
// runs on from there; its last reading before the first frame is kept, and
// the themes the game says are coming, and the viewport the first frame met
// (its size, and whether its pointer is a finger's).
const char *const FRAME_WATCH = R"(
(function() {
  var put = CanvasRenderingContext2D.prototype.putImageData;
  var real_now = Date.now;
  var frames = window.velkorFrames = {
    first: null, last: null, count: 0, marks: {}, files: {}, origin: performance.timeOrigin, first_epoch: null,
    controlled: !!(navigator.serviceWorker && navigator.serviceWorker.controller),
    clock_start: PINNED_CLOCK_MS, clock_last: null, themes: [], viewport: null
  };
  var shift = PINNED_CLOCK_MS - real_now.call(Date);
  Date.now = function() {
    var now = real_now.call(Date) + shift;
    if (frames.first === null)
      frames.clock_last = now;
    return now;
  };
  function mark(name) {
    if (!(name in frames.marks))
      frames.marks[name] = performance.now();
  }
  function shows_status(image, dx, dy) {
    var data = image.data, w = image.width;
    for (var y = Math.max(0, 720 - dy); y < Math.min(image.height, 740 - dy); y++)
      for (var x = Math.max(0, 170 - dx); x < w; x++) {
        var i = (y * w + x) * 4;
        if (data[i] | data[i + 1] | data[i + 2])
          return true;
      }
    return false;
  }
  // Each file the page had in full, by its name: the bytes of its body as
  // served, the bytes that came over the connection (headers too, where the
  // engine tells), when it was asked for and when it had all arrived, and
  // each of its entries (what asked for it, when, the bytes it took). A file
  // an engine fetched twice has two entries: its body and its times count
  // once, the earliest entry's time and the most bytes either gives, and the
  // bytes over the connection are both entries' together.
  function files_loaded() {
    var entries = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
    entries.forEach(function(entry) {
      var name = entry.name.replace(/[?#].*$/, '').replace(/^.*\//, '') || 'index.html';
      var file = frames.files[name] ||
        { body: 0, transfer: 0, start: entry.startTime, end: entry.responseEnd, entries: [] };
      file.entries.push([entry.initiatorType, entry.startTime, entry.responseEnd, entry.transferSize || 0]);
      file.body = Math.max(file.body, entry.encodedBodySize || 0);
      file.transfer += entry.transferSize || 0;
      file.start = Math.min(file.start, entry.startTime);
      file.end = Math.min(file.end, entry.responseEnd);
      frames.files[name] = file;
    });
  }
  CanvasRenderingContext2D.prototype.putImageData = function(image, dx, dy) {
    put.apply(this, arguments);
    if (this.canvas.id !== 'screen')
      return;
    frames.count++;
    frames.last = performance.now();
    mark('first copy to the canvas');
    if (frames.first === null && shows_status(image, dx, dy)) {
      frames.first = frames.last;
      frames.first_epoch = real_now.call(Date);
      frames.viewport = [innerWidth, innerHeight, matchMedia('(pointer: coarse)').matches];
      files_loaded();
    }
  };

  function after(object, name, what) {
    var original = object[name];
    object[name] = function() {
      var result = original ? original.apply(this, arguments) : undefined;
      what.apply(this, arguments);
      return result;
    };
  }
  function watch_promise(object, name, started, done) {
    var original = object[name];
    if (!original)
      return;
    object[name] = function() {
      mark(started);
      return Promise.resolve(original.apply(this, arguments)).then(function(result) {
        mark(done);
        return result;
      });
    };
  }
  ['compileStreaming', 'instantiateStreaming', 'compile', 'instantiate'].forEach(function(name) {
    watch_promise(WebAssembly, name, 'wasm ' + name + ' asked', 'wasm ' + name + ' done');
  });
  var grow = WebAssembly.Memory.prototype.grow, grown = 0;
  WebAssembly.Memory.prototype.grow = function() {
    var result = grow.apply(this, arguments);
    mark('wasm memory grown ' + ++grown + (grown === 1 ? ' time' : ' times'));
    return result;
  };
  var array_buffer = Response.prototype.arrayBuffer;
  Response.prototype.arrayBuffer = function() {
    var theme = /\.tar$/.test(this.url.replace(/[?#].*$/, ''));
    return array_buffer.apply(this, arguments).then(function(bytes) {
      if (theme)
        mark('the theme file\'s bytes in the page');
      return bytes;
    });
  };
  function watch_module(module) {
    after(module, 'monitorRunDependencies', function(left) {
      if (left === 0)
        mark('run dependencies met');
    });
    after(module, 'onRuntimeInitialized', function() { mark('runtime ready, main() next'); });
    after(module, 'velkorThemeComing', function(folder) {
      mark('the game asks for its first theme');
      frames.themes.push(String(folder));
    });
    watch_promise(module, 'velkorThemeFiles', 'the game waits for its theme', 'the theme in the program\'s files');
  }
  // page.js sets Module first, the loader (velkor.js) sets it again as it starts.
  var module, sets = 0;
  Object.defineProperty(window, 'Module', {
    configurable: true, enumerable: true,
    get: function() { return module; },
    set: function(value) {
      sets++;
      if (sets === 1 && value)
        watch_module(value);
      if (sets === 2)
        mark('velkor.js runs');
      module = value;
    }
  });
})();
)";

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

static void sleep_s(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static double epoch_ms()
{
    return (double)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() /
           1000;
}

static double median(std::vector<double> values)
{
    if (values.empty())
        throw std::runtime_error("no value to take the median of");
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Asks the page `expression` every `every_s` until it is neither null nor
// undefined, for up to PAGE_WAIT_S; its value.
static json wait_for_value(web_browser &browser, const std::string &expression, const std::string &what,
                           double every_s = 0.05)
{
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        json value = browser.execute("var v = " + expression + "; return v === undefined ? null : v;");
        if (!value.is_null())
            return value;
        if (seconds_since(start) > PAGE_WAIT_S)
            throw std::runtime_error("the page never gave " + what);
        sleep_s(every_s);
    }
}

static std::string format(const char *pattern, double a, double b = 0, double c = 0)
{
    char text[96];
    snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Where a script put at the head of the site's index.html goes: right
// after "<head>", or after the page's charset (the first thing a browser
// must find in the page) when `after_charset` asks for it.
static size_t page_head(const std::string &page, bool after_charset)
{
    size_t head = page.find("<head>");
    if (head == std::string::npos)
        throw std::runtime_error("the site's index.html has no <head>");
    size_t charset = page.find("<meta charset", head);
    if (after_charset && charset != std::string::npos && page.find('>', charset) != std::string::npos)
        return page.find('>', charset) + 1;
    return head + 6;
}

// A copy of the site in `folder` whose index.html runs `script` (its
// PINNED_CLOCK_MS replaced by the clock's start) before anything else;
// every other file is the site's own but the worker, which the build's own
// script writes anew: the worker keeps a file only when its bytes have the
// hash it lists, so the site's worker would never keep the changed page,
// and no load could come from its copy.
static void copy_site_running(const std::string &site, const std::string &folder, const std::string &script,
                              const pinned_clock &clock, bool after_charset)
{
    fs::copy(site, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string page = read_file(fs::path(site) / "index.html");
    std::string pinned = script;
    for (size_t at; (at = pinned.find("PINNED_CLOCK_MS")) != std::string::npos;)
        pinned.replace(at, 15, clock.start_ms);
    page.insert(page_head(page, after_charset), "\n<script>" + pinned + "</script>");
    std::ofstream(fs::path(folder) / "index.html", std::ios::binary | std::ios::trunc) << page;
    command_output written = run_command(quoted(VELKOR_CMAKE) + " -DSITE=" + quoted(folder) + " -DTEMPLATE=" +
                                         quoted(VELKOR_WORKER_TEMPLATE) + " -P " + quoted(VELKOR_WORKER_SCRIPT));
    if (written.status != 0)
        throw std::runtime_error("writing the copy's worker failed: " + written.text);
}

// The copy whose page is watched (FRAME_WATCH), its clock pinned at `clock`.
static void copy_watched_site(const std::string &site, const std::string &folder, const pinned_clock &clock)
{
    copy_site_running(site, folder, FRAME_WATCH, clock, false);
}

// The bytes of the whole cache of the version the site's worker names, once
// the worker serves; null until then.
const char *const KEPT_BYTES = R"(
const [version, files, done] = arguments;
navigator.serviceWorker.getRegistration().then(registration => {
    if (!registration || !registration.active)
        return done(null);
    return caches.open('velkor-' + version).then(cache => cache.keys().then(requests =>
        Promise.all(requests.map(request => cache.match(request).then(kept => kept.blob()))).then(bodies =>
            done(bodies.length > files ? bodies.reduce((sum, body) => sum + body.size, 0) : null))));
}).catch(() => done(null));
)";

// ---- the figures ---------------------------------------------------------------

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

// The size of each file of the site, by its name (as the watching script
// names the files the page had), in the site's folders too.
typedef std::map<std::string, double> file_sizes;

static file_sizes site_file_sizes(const std::string &site)
{
    file_sizes sizes;
    for (const fs::directory_entry &file : fs::recursive_directory_iterator(site))
        if (file.is_regular_file())
            sizes[file.path().filename().string()] = (double)file.file_size();
    return sizes;
}

// The load drew the theme its clock was pinned for: the page read its clock
// only within the run of seconds that draws it, and the game asked first for
// that theme where the page heard of it.
static void check_first_theme(const json &frames, const pinned_clock &clock)
{
    if (frames["clock_last"].is_null())
        throw std::runtime_error("the page never read its clock before the first frame: the pinned clock "
                                 "cannot have drawn its first theme");
    double past_start_s = (frames["clock_last"].get<double>() - frames["clock_start"].get<double>()) / 1000;
    if (past_start_s >= clock.seconds)
        throw std::runtime_error("the page read its clock " + std::to_string(past_start_s) +
                                 " s after the pinned start, past the " + std::to_string(clock.seconds) +
                                 " seconds that all draw " + clock.theme + " first");
    const json &asked = frames["themes"];
    if (!asked.empty() && asked[0] != clock.theme)
        throw std::runtime_error("the game asked first for the theme " + asked[0].get<std::string>() +
                                 ", not " + clock.theme + " which its pinned clock draws");
}

static page_load read_load(const json &frames, double command_epoch_ms, const file_sizes &sizes,
                           const pinned_clock &clock)
{
    check_first_theme(frames, clock);
    page_load load;
    load.first_ms = frames["first"].get<double>();
    load.from_command_ms = frames["first_epoch"].get<double>() - command_epoch_ms;
    load.site_bytes = load.body_bytes = load.transfer_bytes = 0;
    load.controlled = frames["controlled"].get<bool>();
    load.viewport = frames["viewport"];
    for (const auto &[name, file] : frames["files"].items()) {
        load.files[name] = file;
        auto size = sizes.find(name);
        load.site_bytes += size == sizes.end() ? 0 : size->second;
        load.body_bytes += file["body"].get<double>();
        load.transfer_bytes += file["transfer"].get<double>();
    }
    for (const auto &[name, at] : frames["marks"].items())
        load.marks[name] = at.get<double>();
    load.marks["navigation's start, after the driver's command"] =
        frames["origin"].get<double>() - command_epoch_ms;
    return load;
}

// A fresh navigation from a blank page: the old page's game is gone before
// the clock starts. `before` runs on the blank page, and the page is asked
// for its first frame every `poll_s`.
static page_load load_game(web_browser &browser, const std::string &url, const file_sizes &sizes,
                           const pinned_clock &clock = DESKTOP_CLOCK, const std::function<void()> &before = nullptr,
                           double poll_s = 0.05)
{
    browser.navigate("about:blank");
    if (before)
        before();
    double command = epoch_ms();
    browser.navigate(url);
    wait_for_value(browser, "window.velkorFrames && window.velkorFrames.first", "a frame with the status lines",
                   poll_s);
    return read_load(browser.execute("return window.velkorFrames;"), command, sizes, clock);
}

// Each run loads the whole site as a first visit does: the browser keeps
// nothing of it on its own (the server says no-store), and the worker the
// page registers once its first theme is in is forgotten with its caches
// after each run. A load the worker served all the same is no first visit,
// and the figure is not given.
static std::vector<page_load> first_frames(web_browser &browser, const std::string &url, const file_sizes &sizes)
{
    std::vector<page_load> loads;
    for (int run = 0; run < FIRST_FRAME_RUNS; run++) {
        loads.push_back(load_game(browser, url, sizes));
        forget_kept_copy(browser);
        if (loads.back().controlled)
            throw std::runtime_error("load " + std::to_string(run + 1) +
                                     " came from the site's worker although it was forgotten: no first visit");
    }
    return loads;
}

// The paths of the files the site's server answered in full, as its log
// gives them ("PATH STATUS" a line), without their queries; a folder's path
// names its index.html.
static std::vector<std::string> files_served(const std::string &log)
{
    std::ifstream lines(log);
    std::string path;
    int status;
    std::vector<std::string> served;
    while (lines >> path >> status)
        if (status == 200) {
            path = path.substr(0, path.find('?'));
            served.push_back(path.back() == '/' ? path + "index.html" : path);
        }
    return served;
}

// What a first visit fetched: every answer the site's server logged, each
// counted at its file's size.
static long bytes_served(const std::string &log, const std::string &site)
{
    long bytes = 0;
    for (const std::string &path : files_served(log))
        bytes += (long)fs::file_size(site + path);
    return bytes;
}

// The version the site's worker names its cache after, as the build wrote it.
static std::string worker_version(const std::string &site)
{
    std::string worker = read_file(site + "/service-worker.js");
    const std::string marker = "var VERSION = '";
    size_t at = worker.find(marker);
    if (at == std::string::npos)
        throw std::runtime_error("the site's service-worker.js names no version");
    at += marker.size();
    return worker.substr(at, worker.find('\'', at) - at);
}

// What the no-network runs gave: each load, the bytes the first visit
// fetched and the bytes the worker's copy holds.
struct offline_figures {
    std::vector<page_load> loads;
    long first_visit_bytes = 0, kept_bytes = 0;
};

// Asks the page for the bytes of the worker's whole copy until it has one.
static long wait_for_kept_copy(web_browser &browser, const std::string &site)
{
    // Every file but the worker itself and the packed themes, a fast line's
    // shortcut that the copy does without.
    size_t files = 0;
    for (const fs::directory_entry &file : fs::directory_iterator(site)) {
        std::string name = file.path().filename().string();
        bool packed_theme = name.size() > 7 && name.compare(name.size() - 7, 7, ".tar.gz") == 0;
        files += name != "service-worker.js" && !packed_theme;
    }
    auto start = std::chrono::steady_clock::now();
    json kept;
    while ((kept = browser.execute_async(KEPT_BYTES, {worker_version(site), files})).is_null()) {
        if (seconds_since(start) > PAGE_WAIT_S)
            throw std::runtime_error("the first visit never kept the whole site");
        sleep_s(0.2);
    }
    return kept.get<long>();
}

// A first visit, in a browser of its own, keeps the site (the watched copy
// in `watched`, its requests logged to `log` and the engine's name, counted
// at the sizes of the site's own files); then the server stops and each run
// loads the game from the copy, with no network.
static offline_figures offline_first_frames(web_engine engine, const std::string &watched, const std::string &site,
                                            const std::string &log, const file_sizes &sizes)
{
    offline_figures figures;
    std::unique_ptr<web_browser> browser = start_browser(engine, WINDOW_W, WINDOW_H);
    std::string url;
    {
        site_options logged;
        logged.request_log = log + "-" + engine_name(engine);
        site_server server(watched, logged);
        url = server.url();
        load_game(*browser, url, sizes);
        // The copy keeps the watched page, which is the site's and the
        // watching script: the script's bytes are not the site's.
        long watching = (long)fs::file_size(watched + "/index.html") - (long)fs::file_size(site + "/index.html");
        figures.kept_bytes = wait_for_kept_copy(*browser, watched) - watching;
        figures.first_visit_bytes = bytes_served(logged.request_log, site);
    }
    for (int run = 0; run < FIRST_FRAME_RUNS; run++) {
        figures.loads.push_back(load_game(*browser, url, sizes));
        if (!figures.loads.back().controlled)
            throw std::runtime_error("a load with no network came without the site's worker");
    }
    return figures;
}

// Waits for the canvas to have had no new frame for STILL_AFTER_MS.
static void wait_for_still_board(web_browser &browser)
{
    wait_for_value(browser,
                   "window.velkorFrames && window.velkorFrames.last !== null && "
                   "performance.now() - window.velkorFrames.last > " +
                       std::to_string(STILL_AFTER_MS) + " ? true : null",
                   "a still board");
}

// The renderers' share of a core over each window of a still board; the
// driver asks the page nothing during a window.
static std::vector<double> idle_shares(web_browser &browser)
{
    wait_for_still_board(browser);
    std::vector<double> shares;
    size_t renderers = 0;
    for (int window = 0; window < IDLE_WINDOWS; window++) {
        std::map<pid_t, long> before = renderer_ticks(browser.browser_process(), browser.engine());
        if (before.empty())
            throw std::runtime_error("no page renderer found under the browser's process");
        renderers = before.size();
        auto start = std::chrono::steady_clock::now();
        sleep_s(IDLE_WINDOW_S);
        shares.push_back(core_share(before, renderer_ticks(browser.browser_process(), browser.engine()),
                                    seconds_since(start)));
    }
    int frames = browser.execute("return window.velkorFrames.count;").get<int>();
    printf("web bench: %s: %zu page renderers; %d frames reached the canvas in all on the still page\n",
           engine_name(browser.engine()), renderers, frames);
    return shares;
}

// Every run's time per swap from each load of the swap benchmark's page.
static std::vector<double> swap_times(web_browser &browser, const std::string &url, double &pauses_ms)
{
    std::vector<double> runs;
    for (int load = 0; load < SWAP_PAGE_LOADS; load++) {
        browser.navigate("about:blank");
        browser.navigate(url);
        json answer = wait_for_value(browser, "window.velkorSwapBench", "the swap benchmark's answer");
        if (answer.contains("failure"))
            throw std::runtime_error("the swap benchmark failed: " + answer["failure"].get<std::string>());
        pauses_ms = answer["pauses_ms"].get<double>();
        for (const json &run : answer["runs_ms"])
            runs.push_back(run.get<double>());
    }
    return runs;
}

// The size of `bytes` as gzip -9 writes it: deflate at level 9 in gzip's wrapper.
static size_t gzip_size(const std::string &bytes)
{
    z_stream stream = {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start");
    std::vector<unsigned char> out(deflateBound(&stream, bytes.size()) + 64);
    stream.next_in = (Bytef *)bytes.data();
    stream.avail_in = (uInt)bytes.size();
    stream.next_out = out.data();
    stream.avail_out = (uInt)out.size();
    int done = deflate(&stream, Z_FINISH);
    size_t size = stream.total_out;
    deflateEnd(&stream);
    if (done != Z_STREAM_END)
        throw std::runtime_error("zlib could not compress a site file");
    return size;
}

// Every file of the site is something the page loads; each one's size is
// printed, as it is and gzipped.
static size_t site_gzip_size(const std::string &site)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry &file : fs::directory_iterator(site))
        if (file.is_regular_file())
            files.push_back(file.path());
    std::sort(files.begin(), files.end());
    size_t total = 0;
    for (const fs::path &file : files) {
        std::string bytes = read_file(file);
        size_t packed = gzip_size(bytes);
        printf("web bench: %-16s %9zu bytes, %9zu gzipped\n", file.filename().c_str(), bytes.size(), packed);
        total += packed;
    }
    return total;
}

// ---- one engine ----------------------------------------------------------------

struct engine_figures {
    web_engine engine;
    std::vector<page_load> loads;  // the browser's first load, then the later ones
    offline_figures offline;
    std::vector<double> swaps, idle;
    double pauses_ms = 0;
};

static std::vector<page_load> later_loads(const std::vector<page_load> &loads)
{
    return std::vector<page_load>(loads.begin() + 1, loads.end());
}

// The median over the later loads of what `pick` reads from each.
template <typename Pick> static double later_median(const std::vector<page_load> &loads, Pick pick)
{
    std::vector<double> values;
    for (const page_load &load : later_loads(loads))
        values.push_back(pick(load));
    return median(values);
}

static void print_list(const char *engine, const char *what, const std::vector<double> &values, const char *pattern)
{
    printf("web bench: %s: %s:", engine, what);
    for (double value : values)
        printf(pattern, value);
    printf("\n");
}

// The site as the benchmark serves it: the site's own folder, the copy
// whose page is watched, and where a first visit's requests are logged.
struct bench_site {
    std::string site, watched, request_log;
    file_sizes sizes;
};

static engine_figures measure(web_engine engine, const std::string &game_url, const std::string &swap_url,
                              const bench_site &served)
{
    const file_sizes &sizes = served.sizes;
    engine_figures figures;
    figures.engine = engine;
    const char *name = engine_name(engine);
    {
        std::unique_ptr<web_browser> browser = start_browser(engine, WINDOW_W, WINDOW_H);
        figures.loads = first_frames(*browser, game_url, sizes);
        std::vector<double> first, bytes;
        for (const page_load &load : figures.loads) {
            first.push_back(load.first_ms);
            bytes.push_back(load.site_bytes);
        }
        print_list(name, "first frame after navigation, by run (ms)", first, " %.0f");
        print_list(name, "bytes the page had by then, by run", bytes, " %.0f");
        figures.swaps = swap_times(*browser, swap_url, figures.pauses_ms);
        print_list(name, "a neighbour swap, by run of 20 (ms)", figures.swaps, " %.1f");
    }
    // A browser of its own, with the one page: the pages the runs above left
    // behind (each navigation's renderer, kept for going back) stay out of it.
    {
        std::unique_ptr<web_browser> browser = start_browser(engine, WINDOW_W, WINDOW_H);
        browser->navigate(game_url);
        figures.idle = idle_shares(*browser);
        print_list(name, "the page renderers' share of a core on a still board, by window", figures.idle, " %.3f");
    }
    figures.offline = offline_first_frames(engine, served.watched, served.site, served.request_log, sizes);
    std::vector<double> offline;
    for (const page_load &load : figures.offline.loads)
        offline.push_back(load.first_ms);
    print_list(name, "first frame with no network, from the kept copy, by run (ms)", offline, " %.0f");
    printf("web bench: %s: the first visit fetched %ld bytes; the kept copy holds %ld bytes\n", name,
           figures.offline.first_visit_bytes, figures.offline.kept_bytes);
    return figures;
}

// ---- the phone profile ----------------------------------------------------------
//
// Chromium as a player's phone on a slow 4G network meets the game, through
// DevTools' own emulation (the commands chromedriver passes on): the phone's
// screen held sideways with its touch screen (web_browser::emulate_phone, as
// the browser tests' phone case holds it), the network's latency and rates,
// and the CPU four times slower. The site is served as above (no-store),
// every load a first visit.

const int PHONE_W = 844, PHONE_H = 390;
// The DevTools protocol takes the rates in bytes per second; a link's bits
// per second are counted in thousands, as networks are rated.
const double PHONE_LATENCY_MS = 150;
const double PHONE_DOWN_BYTES_S = 1.6e6 / 8, PHONE_UP_BYTES_S = 750e3 / 8;
const double PHONE_CPU_SLOWDOWN = 4;
// Loads of each first theme after the browser's first, which is not
// counted: the slowest first theme's first frame takes about 12 s.
const int PHONE_LOADS = 5;
// The page is asked for its first frame this often: each question is work
// for its slowed renderer.
const double PHONE_POLL_S = 0.25;
// A first visit is over once the server has answered nothing new for as long
// as the site's largest file takes on the link, and this much more.
const double PHONE_QUIET_MARGIN_S = 2;
const double PHONE_VISIT_LIMIT_S = 180;

// Each first theme: every second from its start to 41 after it draws that
// theme first (pinned_clock), time enough for the slowest first frame.
const pinned_clock PHONE_CLOCKS[] = {
    {"cpu", "1700006077000", 42}, {"dino", "1700008106000", 42}, {"earth", "1700008477000", 42}};
const size_t PHONE_THEMES = std::size(PHONE_CLOCKS);
// Lighthouse audits the page pinned for the theme that needs the most
// before its first frame, this many times: one run's performance score
// moves by twenty from the next (a layout shift, or a late largest paint,
// that it sees in one run and not the next).
const size_t LIGHTHOUSE_THEME = 2;
const int LIGHTHOUSE_RUNS = 3;

// The phone's screen, network and CPU, set anew before every load: they hold
// for the browser's tab across navigations, and a load checks they did.
static void hold_as_phone(web_browser &browser)
{
    if (!browser.emulate_phone(PHONE_W, PHONE_H))
        throw std::runtime_error("the browser's driver cannot emulate a phone");
    browser.devtools("Network.enable");
    browser.devtools("Network.emulateNetworkConditions", {{"offline", false},
                                                          {"latency", PHONE_LATENCY_MS},
                                                          {"downloadThroughput", PHONE_DOWN_BYTES_S},
                                                          {"uploadThroughput", PHONE_UP_BYTES_S}});
    browser.devtools("Emulation.setCPUThrottlingRate", {{"rate", PHONE_CPU_SLOWDOWN}});
}

// The first frame met the phone's screen, and every file before it came
// over the phone's link: none had all its bytes (Resource Timing's
// responseEnd) sooner after it was asked for than the link's latency and
// its bytes at the link's rate allow, a tenth spared for the timings'
// rounding. (DevTools holds a file's answer back in the browser: its
// responseStart is the server's, as soon as on a fast line.)
static void check_phone_load(const page_load &load)
{
    if (load.viewport != json::array({PHONE_W, PHONE_H, true}))
        throw std::runtime_error("the first frame met a viewport of " + load.viewport.dump() + ", not the phone's " +
                                 std::to_string(PHONE_W) + " x " + std::to_string(PHONE_H) + " with touch");
    double least_share = INFINITY;
    std::string fastest;
    for (const auto &[name, file] : load.files)
        for (const json &entry : file["entries"]) {
            double start = entry[1], end = entry[2], transfer = entry[3];
            if (transfer <= 0)
                continue;
            double share = (end - start) / (PHONE_LATENCY_MS + transfer / PHONE_DOWN_BYTES_S * 1000);
            if (share < least_share) {
                least_share = share;
                fastest = name + format(" (%.0f bytes in %.0f ms)", transfer, end - start);
            }
        }
    if (least_share == INFINITY)
        throw std::runtime_error("no file before the phone's first frame came over the connection");
    if (least_share < 0.9)
        throw std::runtime_error("the phone's network did not hold: " + fastest + " came faster than its link allows");
}

// The one script of the page Lighthouse audits: its clock pinned as the
// watched page's is, and nothing watched. It comes after the page's
// charset, which Lighthouse wants in the page's first 1024 bytes.
const char *const CLOCK_PIN = R"(
(function() {
  var real_now = Date.now, shift = PINNED_CLOCK_MS - real_now.call(Date);
  Date.now = function() { return real_now.call(Date) + shift; };
})();
)";

// A fixed piece of the page's own work, timed in the page: the best of three.
const char *const FIXED_WORK = R"(
var best = Infinity, x = 0;
for (var run = 0; run < 3; run++) {
    var start = performance.now();
    for (var i = 0; i < 3e6; i++)
        x = (x * 31 + i) % 1000003;
    best = Math.min(best, performance.now() - start);
}
return [best, x];
)";

// How many times as long the page's fixed work takes with the CPU slowed as
// without; the CPU is left slowed.
static double cpu_slowdown(web_browser &browser)
{
    browser.devtools("Emulation.setCPUThrottlingRate", {{"rate", 1}});
    double plain = browser.execute(FIXED_WORK)[0].get<double>();
    browser.devtools("Emulation.setCPUThrottlingRate", {{"rate", PHONE_CPU_SLOWDOWN}});
    double slowed = browser.execute(FIXED_WORK)[0].get<double>();
    return slowed / plain;
}

static page_load load_as_phone(web_browser &browser, const std::string &url, const file_sizes &sizes,
                               const pinned_clock &clock)
{
    page_load load = load_game(browser, url, sizes, clock, [&] { hold_as_phone(browser); }, PHONE_POLL_S);
    forget_kept_copy(browser);
    if (load.controlled)
        throw std::runtime_error("a phone's load came from the site's worker although it was forgotten: "
                                 "no first visit");
    check_phone_load(load);
    return load;
}

// Every regular file of the site, in its folders too.
static std::vector<fs::path> site_files(const std::string &site)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry &file : fs::recursive_directory_iterator(site))
        if (file.is_regular_file())
            files.push_back(file.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Waits until the log has had no new line for `quiet_s`.
static void wait_for_quiet_log(const std::string &log, double quiet_s)
{
    auto start = std::chrono::steady_clock::now(), changed = start;
    uintmax_t size = 0;
    while (seconds_since(changed) < quiet_s) {
        if (seconds_since(start) > PHONE_VISIT_LIMIT_S)
            throw std::runtime_error("the phone's first visit was still fetching after " +
                                     format("%.0f", PHONE_VISIT_LIMIT_S) + " s");
        std::error_code missing;
        uintmax_t now = fs::file_size(log, missing);
        if (!missing && now != size) {
            size = now;
            changed = std::chrono::steady_clock::now();
        }
        sleep_s(0.2);
    }
}

// A pinned copy of the site per first theme, each served from a port of its
// own (an origin of its own).
struct phone_site {
    pinned_clock clock;
    std::string folder;
    std::unique_ptr<site_server> server;
};

struct phone_figures {
    page_load browser_first;                   // the browser's first load, not counted
    std::vector<std::vector<page_load>> loads; // by theme, as PHONE_CLOCKS lists them
    double cpu_slowdown = 0;
    long first_visit_bytes = 0, site_bytes = 0;
    std::map<std::string, int> first_visit_files;  // each file the first visit fetched: how many times
    double first_visit_s = 0;
    bool audited = false;
    std::vector<lighthouse_report> lighthouse;  // by run
    std::string lighthouse_failure;             // what Lighthouse said when it gave no scores
};

static void print_phone_lists(const phone_figures &phone)
{
    for (size_t theme = 0; theme < PHONE_THEMES; theme++) {
        std::vector<double> first, transfer;
        for (const page_load &load : phone.loads[theme]) {
            first.push_back(load.first_ms);
            transfer.push_back(load.transfer_bytes);
        }
        std::string name = std::string("Chromium as a phone, ") + PHONE_CLOCKS[theme].theme;
        print_list(name.c_str(), "first frame after navigation, by run (ms)", first, " %.0f");
        print_list(name.c_str(), "bytes over the connection by then, by run", transfer, " %.0f");
    }
}

// A first visit on a server of its own that logs every answer, as the phone
// meets it; what it fetched in all, the page's requests and the worker's,
// once the server has had no new request for as long as the largest file
// takes on the link and a little more.
static void phone_first_visit(web_browser &browser, const phone_site &pinned, const std::string &site,
                              const std::string &log, const file_sizes &sizes, phone_figures &phone)
{
    double largest = 0;
    for (const fs::path &file : site_files(site))
        largest = std::max(largest, (double)fs::file_size(file));
    site_options logged;
    logged.request_log = log;
    site_server server(pinned.folder, logged);
    auto start = std::chrono::steady_clock::now();
    load_as_phone(browser, server.url(), sizes, pinned.clock);
    wait_for_quiet_log(log, largest / PHONE_DOWN_BYTES_S + PHONE_LATENCY_MS / 1000 + PHONE_QUIET_MARGIN_S);
    phone.first_visit_s = seconds_since(start);
    phone.first_visit_bytes = bytes_served(log, site);
    for (const std::string &path : files_served(log))
        phone.first_visit_files[path.substr(1)]++;
    forget_kept_copy(browser);
}

static phone_figures measure_phone(const std::string &site, const std::string &scratch, const file_sizes &sizes)
{
    phone_figures phone;
    std::vector<phone_site> pinned;
    for (const pinned_clock &clock : PHONE_CLOCKS) {
        std::string folder = scratch + "/phone-" + clock.theme;
        copy_watched_site(site, folder, clock);
        pinned.push_back({clock, folder, std::make_unique<site_server>(folder)});
    }
    for (const fs::path &file : site_files(site))
        phone.site_bytes += (long)fs::file_size(file);
    {
        std::unique_ptr<web_browser> browser = start_browser(CHROMIUM, WINDOW_W, WINDOW_H);
        phone.browser_first = load_as_phone(*browser, pinned[0].server->url(), sizes, pinned[0].clock);
        phone.cpu_slowdown = cpu_slowdown(*browser);
        if (phone.cpu_slowdown < PHONE_CPU_SLOWDOWN / 2)
            throw std::runtime_error("the CPU's slowing did not hold: the page's fixed work took " +
                                     format("%.1f", phone.cpu_slowdown) + " times as long");
        // The themes in turn, so that a machine that grows busier slows them alike.
        phone.loads.resize(PHONE_THEMES);
        for (int run = 0; run < PHONE_LOADS; run++)
            for (size_t theme = 0; theme < PHONE_THEMES; theme++)
                phone.loads[theme].push_back(load_as_phone(*browser, pinned[theme].server->url(), sizes,
                                                           pinned[theme].clock));
        print_phone_lists(phone);
        phone_first_visit(*browser, pinned[LIGHTHOUSE_THEME], site, scratch + "/requests-phone", sizes, phone);
        printf("web bench: Chromium as a phone: a first visit fetched %ld bytes in %.0f s:", phone.first_visit_bytes,
               phone.first_visit_s);
        for (const auto &[path, times] : phone.first_visit_files)
            printf(times > 1 ? " %s (%d times)" : " %s", path.c_str(), times);
        printf("\n");
    }
    if (const char *cli = getenv("VELKOR_LIGHTHOUSE")) {
        std::string audited = scratch + "/lighthouse-site";
        copy_site_running(site, audited, CLOCK_PIN, PHONE_CLOCKS[LIGHTHOUSE_THEME], true);
        site_server server(audited);
        auto start = std::chrono::steady_clock::now();
        // The figures measured so far are printed all the same.
        try {
            for (int run = 0; run < LIGHTHOUSE_RUNS; run++) {
                std::string folder = scratch + "/lighthouse-" + std::to_string(run + 1);
                fs::create_directory(folder);
                phone.lighthouse.push_back(run_lighthouse(cli, server.url(), folder));
                printf("web bench: Lighthouse, run %d:", run + 1);
                for (const auto &[category, score] : phone.lighthouse.back().scores)
                    printf(" %s %.0f", category.c_str(), score);
                for (const auto &[title, value] : phone.lighthouse.back().timings)
                    printf("; %s %s", title.c_str(), value.c_str());
                printf("\n");
            }
            printf("web bench: Lighthouse audited the page %d times in %.0f s\n", LIGHTHOUSE_RUNS,
                   seconds_since(start));
        } catch (const std::runtime_error &failure) {
            phone.lighthouse_failure = failure.what();
        }
        phone.audited = true;
    }
    return phone;
}

// ---- the report ----------------------------------------------------------------

static void print_row(const std::string &figure, const std::vector<std::string> &values, const std::string &target)
{
    printf("%-44s", figure.c_str());
    for (const std::string &value : values)
        printf(" %-22s", value.c_str());
    printf(" %s\n", target.c_str());
}

static std::string met(bool is_met)
{
    return is_met ? " met" : " not met";
}

static std::vector<std::string> engine_names(const std::vector<engine_figures> &all)
{
    std::vector<std::string> names;
    for (const engine_figures &figures : all)
        names.push_back(engine_name(figures.engine));
    return names;
}

static void print_header(const std::vector<std::string> &columns, const char *title, const char *last)
{
    printf("\n");
    print_row(title, columns, last);
}

// When a load had a file in full: the file's own end, or for "*.tar" the
// first theme file's; NaN when it had not.
static double file_end(const page_load &load, const std::string &wanted)
{
    double end = NAN;
    for (const auto &[name, file] : load.files) {
        bool theme = wanted == "*.tar" && name.size() > 4 && name.compare(name.size() - 4, 4, ".tar") == 0;
        double at = file["end"].get<double>();
        if ((name == wanted || theme) && !(at >= end))
            end = at;
    }
    return end;
}

// Each column's median over its loads of what `read` finds in them (NaN
// where it finds nothing).
typedef std::function<double(const page_load &)> load_reading;
typedef std::vector<std::vector<page_load>> load_columns;

static std::vector<double> mark_medians(const load_columns &columns, const load_reading &read)
{
    std::vector<double> medians;
    for (const std::vector<page_load> &loads : columns) {
        std::vector<double> at;
        for (const page_load &load : loads) {
            double value = read(load);
            if (!std::isnan(value))
                at.push_back(value);
        }
        medians.push_back(at.empty() ? NAN : median(at));
    }
    return medians;
}

static load_reading page_mark(const std::string &mark)
{
    return [mark](const page_load &load) {
        auto found = load.marks.find(mark);
        return found == load.marks.end() ? NAN : found->second;
    };
}

// Where each column's first frame went (an engine's later loads, or a
// first theme's loads on the phone): the navigation's start after the
// driver's command, each file's arrival and every mark the page made, as
// medians of the loads in ms since the navigation's start, in the order
// they came in the first column that made them ("-" where a column made
// none).
static void print_marks(const load_columns &columns, const std::vector<std::string> &names, const char *title)
{
    std::vector<std::pair<std::string, load_reading>> rows;
    for (const char *file : MARKED_FILES)
        rows.push_back({std::string(file) + " in full", [file](const page_load &load) { return file_end(load, file); }});
    rows.push_back({"the first theme's file in full", [](const page_load &load) { return file_end(load, "*.tar"); }});
    std::set<std::string> marks(std::begin(PAGE_MARKS), std::end(PAGE_MARKS));
    for (const std::vector<page_load> &loads : columns)
        for (const page_load &load : loads)
            for (const auto &[mark, at] : load.marks)
                marks.insert(mark);
    for (const std::string &mark : marks)
        rows.push_back({mark, page_mark(mark)});
    rows.push_back({"the first frame with the status lines", [](const page_load &load) { return load.first_ms; }});

    std::vector<std::pair<double, size_t>> order;
    std::vector<std::vector<double>> medians;
    for (size_t row = 0; row < rows.size(); row++) {
        medians.push_back(mark_medians(columns, rows[row].second));
        double key = INFINITY;
        for (double value : medians.back())
            if (!std::isnan(value)) {
                key = value;
                break;
            }
        order.push_back({key, row});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    print_header(names, title, "");
    for (const auto &[key, row] : order) {
        std::vector<std::string> values;
        for (double value : medians[row])
            values.push_back(std::isnan(value) ? "-" : format("%.0f", value));
        print_row(rows[row].first, values, "");
    }
}

static void print_figures(const std::vector<engine_figures> &all, double wasm_bytes, double gzip_bytes)
{
    print_header(engine_names(all), "figure (medians)", "target");
    std::vector<std::string> first, first_load, offline, offline_first_load, fetched, kept, from_command, site_bytes,
        bodies, transfer, swap, idle;
    bool first_met = true, offline_met = true, swap_met = true, idle_met = true;
    for (const engine_figures &figures : all) {
        double first_ms = later_median(figures.loads, [](const page_load &l) { return l.first_ms; });
        double swap_ms = median(figures.swaps), idle_share = median(figures.idle);
        first_met = first_met && first_ms < FIRST_FRAME_TARGET_MS;
        swap_met = swap_met && swap_ms / figures.pauses_ms <= SWAP_TARGET_RATIO;
        idle_met = idle_met && idle_share < IDLE_TARGET_SHARE;
        first.push_back(format("%.0f ms", first_ms) + met(first_ms < FIRST_FRAME_TARGET_MS));
        first_load.push_back(format("%.0f ms", figures.loads[0].first_ms));
        double offline_ms = later_median(figures.offline.loads, [](const page_load &l) { return l.first_ms; });
        offline_met = offline_met && offline_ms < FIRST_FRAME_TARGET_MS;
        offline.push_back(format("%.0f ms", offline_ms) + met(offline_ms < FIRST_FRAME_TARGET_MS));
        offline_first_load.push_back(format("%.0f ms", figures.offline.loads[0].first_ms));
        fetched.push_back(format("%.0f KB", (double)figures.offline.first_visit_bytes / 1e3));
        kept.push_back(format("%.0f KB", (double)figures.offline.kept_bytes / 1e3));
        from_command.push_back(
            format("%.0f ms", later_median(figures.loads, [](const page_load &l) { return l.from_command_ms; })));
        site_bytes.push_back(
            format("%.0f KB", later_median(figures.loads, [](const page_load &l) { return l.site_bytes; }) / 1e3));
        bodies.push_back(format("%.0f KB", later_median(figures.loads, [](const page_load &l) { return l.body_bytes; }) / 1e3));
        transfer.push_back(
            format("%.0f KB", later_median(figures.loads, [](const page_load &l) { return l.transfer_bytes; }) / 1e3));
        swap.push_back(format("%.2f (%.1f of %.0f ms)", swap_ms / figures.pauses_ms, swap_ms, figures.pauses_ms) +
                       met(swap_ms / figures.pauses_ms <= SWAP_TARGET_RATIO));
        idle.push_back(format("%.3f", idle_share) + met(idle_share < IDLE_TARGET_SHARE));
    }
    print_row("first frame, later loads", first, format("< %.0f ms", FIRST_FRAME_TARGET_MS) + met(first_met));
    print_row("first frame, the browser's first load", first_load, "");
    print_row("first frame, from the driver's command", from_command, "");
    print_row("first frame, no network, later loads", offline,
              format("< %.0f ms", FIRST_FRAME_TARGET_MS) + met(offline_met));
    print_row("first frame, no network, first load", offline_first_load, "");
    print_row("a first visit fetched (page and worker)", fetched, "");
    print_row("the worker's kept copy holds", kept, "");
    print_row("bytes loaded before it (the site's files)", site_bytes, "");
    print_row("  their bodies as Resource Timing gives", bodies, "");
    print_row("  over the connection, headers too", transfer, "");
    print_row("neighbour swap / its pauses", swap, format("<= %.2f", SWAP_TARGET_RATIO) + met(swap_met));
    print_row("still board: renderers' core share", idle, format("< %.2f", IDLE_TARGET_SHARE) + met(idle_met));
    std::string wasm = wasm_bytes > 0 ? format("%.0f KB", wasm_bytes / 1e3) : "no .wasm file";
    print_row("the site's wasm (velkor.wasm)", {wasm},
              format("< %.0f KB", WASM_TARGET_BYTES / 1e3) + met(wasm_bytes < WASM_TARGET_BYTES));
    print_row("the site, gzip -9, summed", {format("%.2f MB", gzip_bytes / 1e6)},
              format("< %.0f MB", GZIP_TARGET_BYTES / 1e6) + met(gzip_bytes < GZIP_TARGET_BYTES));
}

// The phone's figures: each first theme's medians and the page's marks on
// the way, the first visit's bytes against the site's, Lighthouse's scores.
static void print_phone(const phone_figures &phone)
{
    printf("\nthe phone profile, in Chromium: %d x %d with touch, %.0f ms latency, %.1f Mbit/s down, %.0f kbit/s "
           "up, the CPU %.0f times slower (the page's fixed work took %.1f times as long); %d loads of each first "
           "theme after the browser's first\n",
           PHONE_W, PHONE_H, PHONE_LATENCY_MS, PHONE_DOWN_BYTES_S * 8 / 1e6, PHONE_UP_BYTES_S * 8 / 1e3,
           PHONE_CPU_SLOWDOWN, phone.cpu_slowdown, PHONE_LOADS);
    std::vector<std::string> themes;
    for (const pinned_clock &clock : PHONE_CLOCKS)
        themes.push_back(clock.theme);
    print_marks(phone.loads, themes, "the phone: the page's marks (ms, medians)");
    std::vector<std::string> first, transfer, site_bytes, from_command;
    for (const std::vector<page_load> &loads : phone.loads) {
        std::vector<double> at, over, had, commanded;
        for (const page_load &load : loads) {
            at.push_back(load.first_ms);
            over.push_back(load.transfer_bytes);
            had.push_back(load.site_bytes);
            commanded.push_back(load.from_command_ms);
        }
        first.push_back(format("%.0f ms", median(at)));
        transfer.push_back(format("%.0f KB", median(over) / 1e3));
        site_bytes.push_back(format("%.0f KB", median(had) / 1e3));
        from_command.push_back(format("%.0f ms", median(commanded)));
    }
    print_header(themes, "the phone, by first theme (medians)", "");
    print_row("first frame after navigation", first, "");
    print_row("first frame, from the driver's command", from_command, "");
    print_row("bytes before it, over the connection", transfer, "");
    print_row("  the site's files the page had by then", site_bytes, "");
    print_row("first frame, the browser's first load", {format("%.0f ms", phone.browser_first.first_ms)},
              std::string("(") + PHONE_CLOCKS[0].theme + ")");
    printf("\n");
    print_row("the phone: a first visit fetched", {format("%.0f KB", (double)phone.first_visit_bytes / 1e3)},
              std::string("(first theme ") + PHONE_CLOCKS[LIGHTHOUSE_THEME].theme + "; the page and the worker)");
    print_row("the site's files, summed", {format("%.0f KB", (double)phone.site_bytes / 1e3)}, "");
    if (!phone.audited) {
        printf("\nno Lighthouse (VELKOR_LIGHTHOUSE names its command; scripts/web-bench installs it)\n");
        return;
    }
    if (!phone.lighthouse_failure.empty()) {
        printf("\nLighthouse could not score the page: %s\n", phone.lighthouse_failure.c_str());
        return;
    }
    printf("\nLighthouse, mobile (first theme %s), medians of %d runs (each run's):\n",
           PHONE_CLOCKS[LIGHTHOUSE_THEME].theme, LIGHTHOUSE_RUNS);
    for (const char *category : LIGHTHOUSE_CATEGORIES) {
        std::vector<double> scores;
        std::string each;
        for (const lighthouse_report &run : phone.lighthouse) {
            scores.push_back(run.scores.at(category));
            each += format(each.empty() ? "%.0f" : ", %.0f", scores.back());
        }
        print_row(std::string("  ") + category, {format("%.0f", median(scores))}, "(" + each + ")");
    }
    // The run whose performance score is the median's tells where it went.
    std::vector<lighthouse_report> runs = phone.lighthouse;
    std::sort(runs.begin(), runs.end(), [](const lighthouse_report &a, const lighthouse_report &b) {
        return a.scores.at("performance") < b.scores.at("performance");
    });
    const lighthouse_report &middle = runs[runs.size() / 2];
    printf("the run with the median performance score:\n");
    for (const auto &[title, value] : middle.timings)
        printf("  %s: %s\n", title.c_str(), value.c_str());
    for (const std::string &shortfall : middle.shortfalls)
        printf("  short of full marks: %s\n", shortfall.c_str());
}

// Every load's marks and files, for a closer look than the medians give
// (VELKOR_WEB_BENCH_LOADS names the file).
static void write_loads(const std::vector<engine_figures> &all, const phone_figures *phone, const std::string &path)
{
    json loads = json::array();
    auto add = [&](const std::string &engine, const page_load &load, bool first) {
        loads.push_back({{"engine", engine}, {"browser_first_load", first}, {"first_ms", load.first_ms},
                         {"from_command_ms", load.from_command_ms}, {"marks", load.marks}, {"files", load.files}});
    };
    for (const engine_figures &figures : all)
        for (size_t i = 0; i < figures.loads.size(); i++)
            add(engine_name(figures.engine), figures.loads[i], i == 0);
    if (phone) {
        add(std::string("Chromium as a phone, ") + PHONE_CLOCKS[0].theme, phone->browser_first, true);
        for (size_t theme = 0; theme < PHONE_THEMES; theme++)
            for (const page_load &load : phone->loads[theme])
                add(std::string("Chromium as a phone, ") + PHONE_CLOCKS[theme].theme, load, false);
    }
    std::ofstream(path) << loads.dump(1) << "\n";
}

// Every .wasm file of the site, summed.
static double wasm_size(const std::string &site)
{
    double bytes = 0;
    for (const fs::path &file : site_files(site))
        if (file.extension() == ".wasm")
            bytes += (double)fs::file_size(file);
    return bytes;
}

// The machine's load average over the last minute, as uptime gives it.
static std::string load_average()
{
    std::string loads = read_file("/proc/loadavg");
    return loads.substr(0, loads.find(' '));
}

static int run(const std::string &site, const std::string &swap_site, const std::vector<web_engine> &engines)
{
    std::string load_before = load_average();
    double wasm_bytes = wasm_size(site);
    double gzip_bytes = (double)site_gzip_size(site);
    bool as_phone = std::find(engines.begin(), engines.end(), CHROMIUM) != engines.end();

    std::vector<engine_figures> all;
    phone_figures phone;
    {
        scratch_folder scratch("velkor-web-bench");
        bench_site served = {site, scratch.path() + "/site", scratch.path() + "/requests", site_file_sizes(site)};
        copy_watched_site(site, served.watched, DESKTOP_CLOCK);
        site_server game(served.watched), swap(swap_site);
        for (web_engine engine : engines)
            all.push_back(measure(engine, game.url(), swap.url(), served));
        if (as_phone)
            phone = measure_phone(site, scratch.path(), served.sizes);
    }
    if (const char *path = getenv("VELKOR_WEB_BENCH_LOADS"))
        write_loads(all, as_phone ? &phone : nullptr, path);
    load_columns later;
    for (const engine_figures &figures : all)
        later.push_back(later_loads(figures.loads));
    print_marks(later, engine_names(all), "the page's marks (ms, medians of later loads)");
    print_figures(all, wasm_bytes, gzip_bytes);
    if (as_phone)
        print_phone(phone);
    printf("\nthe machine: %u cores, a load average of %s at the start and %s at the end\n",
           std::thread::hardware_concurrency(), load_before.c_str(), load_average().c_str());
    return phone.lighthouse_failure.empty() ? 0 : 1;
}

// The engines named on the command line ("Chromium", "WebKit", "Firefox"),
// or all three.
static std::vector<web_engine> engines_named(int count, char **names)
{
    std::vector<web_engine> engines;
    for (int i = 0; i < count; i++) {
        auto named = std::find_if(std::begin(ENGINES), std::end(ENGINES),
                                  [&](web_engine e) { return std::string(engine_name(e)) == names[i]; });
        if (named == std::end(ENGINES))
            throw std::runtime_error(std::string("no engine called ") + names[i] + " (Chromium, WebKit, Firefox)");
        engines.push_back(*named);
    }
    if (engines.empty())
        engines.assign(std::begin(ENGINES), std::end(ENGINES));
    return engines;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: velkor_web_bench SITE SWAP_SITE [Chromium|WebKit|Firefox]...\n");
        return 1;
    }
    try {
        return run(argv[1], argv[2], engines_named(argc - 3, argv + 3));
    } catch (const std::exception &failure) {
        fprintf(stderr, "web bench: could not measure: %s\n", failure.what());
        return 1;
    }
}
