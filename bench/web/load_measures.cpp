#include "load_measures.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "bench_basics.h"
#include "engines.h"
#include "read_file.h"
#include "site.h"

namespace fs = std::filesystem;

std::vector<page_load> first_frames(web_browser &browser, const std::string &url, const file_sizes &sizes)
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

std::vector<std::string> files_served(const std::string &log)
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

long bytes_served(const std::string &log, const std::string &site)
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

offline_figures offline_first_frames(web_engine engine, const std::string &watched, const std::string &site,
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
