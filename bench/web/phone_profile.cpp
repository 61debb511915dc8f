#include "phone_profile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "bench_basics.h"
#include "engines.h"
#include "load_measures.h"
#include "site.h"

// The one script of the page Lighthouse audits (clock_pin.js): its clock
// pinned as the watched page's is, and nothing watched. It comes after the
// page's charset, which Lighthouse wants in the page's first 1024 bytes.
#include "clock_pin_js.h"

namespace fs = std::filesystem;

// The page is asked for its first frame this often: each question is work
// for its slowed renderer.
const double PHONE_POLL_S = 0.25;
// A first visit is over once the server has answered nothing new for as long
// as the site's largest file takes on the link, and this much more.
const double PHONE_QUIET_MARGIN_S = 2;
const double PHONE_VISIT_LIMIT_S = 180;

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

// In one browser: the browser's first load, the CPU's slowing checked, each
// first theme's loads, and a first visit.
static void phone_loads(const std::vector<phone_site> &pinned, const std::string &site, const std::string &scratch,
                        const file_sizes &sizes, phone_figures &phone)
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

// Lighthouse's runs on the page pinned for LIGHTHOUSE_THEME, by `cli`; a
// Lighthouse that fails is noted, and the figures measured so far are
// printed all the same.
static void audit_with_lighthouse(const char *cli, const std::string &site, const std::string &scratch,
                                  phone_figures &phone)
{
    std::string audited = scratch + "/lighthouse-site";
    copy_site_running(site, audited, CLOCK_PIN_JS, PHONE_CLOCKS[LIGHTHOUSE_THEME], true);
    site_server server(audited);
    auto start = std::chrono::steady_clock::now();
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

phone_figures measure_phone(const std::string &site, const std::string &scratch, const file_sizes &sizes)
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
    phone_loads(pinned, site, scratch, sizes, phone);
    if (const char *cli = getenv("VELKOR_LIGHTHOUSE"))
        audit_with_lighthouse(cli, site, scratch, phone);
    return phone;
}
