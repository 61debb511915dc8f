#include "page_watch.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench_basics.h"
#include "command.h"
#include "read_file.h"

// The first thing the page runs (frame_watch.js), put at the head of the
// served copy of its index.html, the same in every engine (no engine's
// driver has to inject it). Every copy of the screen to the game's canvas
// (the platform's putImageData) is noted, with the time of the first one
// that shows the status lines (non-black pixels in the strip at rows
// 720..739, from column 170), in ms since the navigation's start
// (performance.now()); with it, the bytes every file the page had by then
// took (the Resource Timing API), and the page's marks on the way: the
// loader's start (its Module taken over), the wasm compiled and
// instantiated, its memory grown, the run's dependencies met, the runtime
// ready (main() is called next), the first theme asked for, its bytes in the
// page and in the program's files. They only watch: every hook hands on to
// what it replaces. Whether a service worker served the page is read as it
// starts, before the page's own worker could take it over. The page's clock
// (Date.now, which the game's time() reads) starts at PINNED_CLOCK_MS and
// runs on from there; its last reading before the first frame is kept, and
// the themes the game says are coming, and the viewport the first frame met
// (its size, and whether its pointer is a finger's).
#include "frame_watch_js.h"

namespace fs = std::filesystem;

json wait_for_value(web_browser &browser, const std::string &expression, const std::string &what, double every_s)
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

// Where a script put at the head of the site's index.html goes.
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

void copy_site_running(const std::string &site, const std::string &folder, const std::string &script,
                       const pinned_clock &clock, bool after_charset)
{
    fs::copy(site, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string page = read_file(fs::path(site) / "index.html");
    std::string pinned = script;
    for (size_t at; (at = pinned.find("PINNED_CLOCK_MS")) != std::string::npos;)
        pinned.replace(at, 15, clock.start_ms);
    page.insert(page_head(page, after_charset), "\n<script>\n" + pinned + "</script>");
    std::ofstream(fs::path(folder) / "index.html", std::ios::binary | std::ios::trunc) << page;
    command_output written = run_command(quoted(VELKOR_CMAKE) + " -DSITE=" + quoted(folder) + " -DTEMPLATE=" +
                                         quoted(VELKOR_WORKER_TEMPLATE) + " -P " + quoted(VELKOR_WORKER_SCRIPT));
    if (written.status != 0)
        throw std::runtime_error("writing the copy's worker failed: " + written.text);
}

void copy_watched_site(const std::string &site, const std::string &folder, const pinned_clock &clock)
{
    copy_site_running(site, folder, FRAME_WATCH_JS, clock, false);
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

page_load load_game(web_browser &browser, const std::string &url, const file_sizes &sizes,
                    const pinned_clock &clock, const std::function<void()> &before, double poll_s)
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
