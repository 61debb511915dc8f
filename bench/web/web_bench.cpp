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
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_measure.h"
#include "phone_profile.h"
#include "read_file.h"
#include "report.h"
#include "scratch_folder.h"
#include "site.h"
#include "site_sizes.h"

const web_engine ENGINES[] = {CHROMIUM, WEBKIT, FIREFOX};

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
