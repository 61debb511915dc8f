// The game in the browser, measured: Debian's headless chromium, driven
// through chromedriver, loads the site from 127.0.0.1 and the driver reads
//   - the time from the navigation's start to the first frame that shows
//     the board with its status lines, over loads after the browser's first,
//     each a first visit (the site's worker and caches forgotten before it),
//   - the same with no network, from the copy the site's service worker
//     keeps, once a first visit has kept it and the server has stopped; with
//     the bytes that first visit fetched (the page's own and the worker's)
//     and the bytes the copy holds,
//   - a player's neighbour swap against its pauses (the swap benchmark's
//     page, swap_bench.cpp),
//   - the share of a core the page's renderer uses while the board is still,
//   - the site's sizes: the wasm, the theme files, and every file
//     gzip-compressed.
// Each time is a median over several runs; the machine may be busy, so the
// figures are compared with their targets, never asserted.
//
//   velkor_web_bench SITE SWAP_SITE
//
// Exits with 0 once every figure is measured, met or not; 1 if one could not be.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "renderer_cpu.h"
#include "site.h"
#include "webdriver.h"

namespace fs = std::filesystem;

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
const webdriver_programs CHROMIUM_PROGRAMS = {VELKOR_CHROMEDRIVER, VELKOR_CHROMIUM, ""};

const double FIRST_FRAME_TARGET_MS = 1000;
const double SWAP_TARGET_RATIO = 1.15;
const double IDLE_TARGET_SHARE = 0.1;
const double WASM_TARGET_BYTES = 400e3;
const double GZIP_TARGET_BYTES = 2e6;

// Run in every page before its own scripts: every copy of the screen to the
// game's canvas (the platform's putImageData) is noted, with the time of the
// first one that shows the status lines (non-black pixels in the strip at
// rows 720..739, from column 170), in ms since the navigation's start.
const char *const FRAME_WATCH = R"(
(function() {
  var put = CanvasRenderingContext2D.prototype.putImageData;
  var frames = window.velkorFrames = { first: null, last: null, count: 0 };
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
  CanvasRenderingContext2D.prototype.putImageData = function(image, dx, dy) {
    put.apply(this, arguments);
    if (this.canvas.id !== 'screen')
      return;
    frames.count++;
    frames.last = performance.now();
    if (frames.first === null && shows_status(image, dx, dy))
      frames.first = frames.last;
  };
})();
)";

static void sleep_s(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static double median(std::vector<double> values)
{
    if (values.empty())
        throw std::runtime_error("no value to take the median of");
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Asks the page `expression` every 50 ms until it is neither null nor
// undefined, for up to PAGE_WAIT_S; its value.
static json wait_for_value(webdriver_browser &browser, const std::string &expression, const std::string &what)
{
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        json value = browser.execute("var v = " + expression + "; return v === undefined ? null : v;");
        if (!value.is_null())
            return value;
        if (seconds_since(start) > PAGE_WAIT_S)
            throw std::runtime_error("the page never gave " + what);
        sleep_s(0.05);
    }
}

static void cdp(webdriver_browser &browser, const std::string &command, const json &params = json::object())
{
    browser.command("POST", "goog/cdp/execute", {{"cmd", command}, {"params", params}});
}

// The frames watched in every page. The site's server answers with
// "Cache-Control: no-store", so every load fetches the whole site as a first
// visit does, without DevTools' network tracking, which holds the program's
// start back by 40-200 ms.
static void prepare(webdriver_browser &browser)
{
    cdp(browser, "Page.addScriptToEvaluateOnNewDocument", {{"source", FRAME_WATCH}});
}

// The site's service worker and its caches forgotten, from a page of the
// site: the next load is a first visit again.
const char *const FORGET_KEPT_COPY = R"(
const done = arguments[arguments.length - 1];
Promise.all([
    navigator.serviceWorker.getRegistrations().then(all => Promise.all(all.map(r => r.unregister()))),
    caches.keys().then(names => Promise.all(names.map(name => caches.delete(name))))
]).then(() => done(null), () => done(null));
)";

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

static double first_frame_after(webdriver_browser &browser, const std::string &url)
{
    browser.navigate("about:blank");
    browser.navigate(url);
    return wait_for_value(browser, "window.velkorFrames && window.velkorFrames.first", "a frame with the status lines")
        .get<double>();
}

// A fresh navigation each run, from a blank page: the old page's game is
// gone before the clock starts. The browser forgets the site's worker and
// caches after each run, so each run loads the whole site as a first visit
// does.
static std::vector<double> first_frame_times(webdriver_browser &browser, const std::string &url)
{
    std::vector<double> times;
    for (int run = 0; run < FIRST_FRAME_RUNS; run++) {
        times.push_back(first_frame_after(browser, url));
        browser.execute_async(FORGET_KEPT_COPY);
    }
    return times;
}

static std::string read_file(const fs::path &path);

// What a first visit fetched: every answer the site's server logged ("PATH
// STATUS" a line), each counted at its file's size.
static long bytes_served(const std::string &log, const std::string &site)
{
    std::ifstream lines(log);
    std::string path;
    int status;
    long bytes = 0;
    while (lines >> path >> status)
        if (status == 200)
            bytes += (long)fs::file_size(site + path.substr(0, path.find('?')));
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

// A first visit, in a browser of its own, keeps the site; then the server
// stops and each run loads the game from the copy, with no network.
static std::vector<double> offline_first_frames(const std::string &site, long &first_visit_bytes, long &kept_bytes)
{
    std::string scratch = make_scratch_folder("velkor-web-bench");
    std::string log = scratch + "/requests";
    webdriver_browser browser(CHROMIUM, CHROMIUM_PROGRAMS, WINDOW_W, WINDOW_H);
    prepare(browser);
    std::string url;
    size_t files = 0;
    for (const fs::directory_entry &file : fs::directory_iterator(site))
        files += file.path().filename() != "service-worker.js";
    {
        site_options logged;
        logged.request_log = log;
        site_server server(site, logged);
        url = server.url();
        first_frame_after(browser, url);
        auto start = std::chrono::steady_clock::now();
        json kept;
        while ((kept = browser.execute_async(KEPT_BYTES, {worker_version(site), files})).is_null()) {
            if (seconds_since(start) > PAGE_WAIT_S)
                throw std::runtime_error("the first visit never kept the whole site");
            sleep_s(0.2);
        }
        kept_bytes = kept.get<long>();
        first_visit_bytes = bytes_served(log, site);
    }
    std::vector<double> times;
    for (int run = 0; run < FIRST_FRAME_RUNS; run++)
        times.push_back(first_frame_after(browser, url));
    remove_folder(scratch);
    return times;
}

// Waits for the canvas to have had no new frame for STILL_AFTER_MS.
static void wait_for_still_board(webdriver_browser &browser)
{
    wait_for_value(browser,
                   "window.velkorFrames && window.velkorFrames.last !== null && "
                   "performance.now() - window.velkorFrames.last > " +
                       std::to_string(STILL_AFTER_MS) + " ? true : null",
                   "a still board");
}

// The renderers' share of a core over each window of a still board; the
// driver asks the page nothing during a window.
static std::vector<double> idle_shares(webdriver_browser &browser)
{
    wait_for_still_board(browser);
    std::vector<double> shares;
    size_t renderers = 0;
    for (int window = 0; window < IDLE_WINDOWS; window++) {
        std::map<pid_t, long> before = renderer_ticks(browser.browser_process());
        if (before.empty())
            throw std::runtime_error("no page renderer found under the browser's process");
        renderers = before.size();
        auto start = std::chrono::steady_clock::now();
        sleep_s(IDLE_WINDOW_S);
        shares.push_back(core_share(before, renderer_ticks(browser.browser_process()), seconds_since(start)));
    }
    int frames = browser.execute("return window.velkorFrames.count;").get<int>();
    printf("web bench: %zu page renderers; %d frames reached the canvas in all on the still page\n", renderers,
           frames);
    return shares;
}

// Every run's time per swap from each load of the swap benchmark's page.
static std::vector<double> swap_times(webdriver_browser &browser, const std::string &url, double &pauses_ms)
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

static std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

// ---- the report ----------------------------------------------------------------

static void print_row(const char *figure, const std::string &value, const std::string &target, bool met)
{
    printf("%-38s %-24s %-12s %s\n", figure, value.c_str(), target.c_str(), met ? "met" : "not met");
}

static std::string format(const char *pattern, double a, double b = 0, double c = 0)
{
    char text[96];
    snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

static void print_list(const char *what, const std::vector<double> &values, const char *pattern)
{
    printf("web bench: %s:", what);
    for (double value : values)
        printf(pattern, value);
    printf("\n");
}

static int run(const std::string &site, const std::string &swap_site)
{
    double wasm_bytes = (double)fs::file_size(site + "/velkor.wasm");
    double gzip_bytes = (double)site_gzip_size(site);

    site_server game(site), swap(swap_site);
    std::vector<double> first, swaps, idle;
    double pauses_ms = 0;
    {
        webdriver_browser browser(CHROMIUM, CHROMIUM_PROGRAMS, WINDOW_W, WINDOW_H);
        prepare(browser);
        first = first_frame_times(browser, game.url());
        print_list("first frame after navigation, by run (ms)", first, " %.0f");
        swaps = swap_times(browser, swap.url(), pauses_ms);
        print_list("a neighbour swap, by run of 20 (ms)", swaps, " %.1f");
    }
    // A browser of its own, with the one page: the pages the runs above left
    // behind (each navigation's renderer, kept for going back) stay out of it.
    {
        webdriver_browser browser(CHROMIUM, CHROMIUM_PROGRAMS, WINDOW_W, WINDOW_H);
        prepare(browser);
        browser.navigate(game.url());
        idle = idle_shares(browser);
        print_list("the page renderers' share of a core on a still board, by window", idle, " %.3f");
    }

    long first_visit_bytes = 0, kept_bytes = 0;
    std::vector<double> offline = offline_first_frames(site, first_visit_bytes, kept_bytes);
    print_list("first frame with no network, from the kept copy, by run (ms)", offline, " %.0f");
    printf("web bench: the first visit fetched %ld bytes; the kept copy holds %ld bytes\n", first_visit_bytes,
           kept_bytes);

    std::vector<double> later(first.begin() + 1, first.end());
    std::vector<double> later_offline(offline.begin() + 1, offline.end());
    double first_ms = median(later), idle_share = median(idle), swap_ms = median(swaps);
    double offline_ms = median(later_offline);
    printf("\n%-38s %-24s %-12s %s\n", "figure (medians)", "measured", "target", "");
    print_row("first frame, later loads", format("%.0f ms (first load %.0f)", first_ms, first[0]),
              format("< %.0f ms", FIRST_FRAME_TARGET_MS), first_ms < FIRST_FRAME_TARGET_MS);
    print_row("first frame, no network, later loads", format("%.0f ms (first load %.0f)", offline_ms, offline[0]),
              format("< %.0f ms", FIRST_FRAME_TARGET_MS), offline_ms < FIRST_FRAME_TARGET_MS);
    print_row("neighbour swap / its pauses", format("%.2f (%.1f of %.0f ms)", swap_ms / pauses_ms, swap_ms, pauses_ms),
              format("<= %.2f", SWAP_TARGET_RATIO), swap_ms / pauses_ms <= SWAP_TARGET_RATIO);
    print_row("still board: renderers' core share", format("%.3f", idle_share),
              format("< %.2f", IDLE_TARGET_SHARE), idle_share < IDLE_TARGET_SHARE);
    print_row("velkor.wasm", format("%.0f KB", wasm_bytes / 1e3), format("< %.0f KB", WASM_TARGET_BYTES / 1e3),
              wasm_bytes < WASM_TARGET_BYTES);
    print_row("the site, gzip -9, summed", format("%.2f MB", gzip_bytes / 1e6),
              format("< %.0f MB", GZIP_TARGET_BYTES / 1e6), gzip_bytes < GZIP_TARGET_BYTES);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: velkor_web_bench SITE SWAP_SITE\n");
        return 1;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception &failure) {
        fprintf(stderr, "web bench: could not measure: %s\n", failure.what());
        return 1;
    }
}
