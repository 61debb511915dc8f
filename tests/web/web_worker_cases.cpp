// The site kept in the browser: installing, no network, a new version.
//
// The page registers service-worker.js, which keeps every file of the site
// in a cache named after the version, and the page then loads from that copy
// with or without a network (packaging/web/service-worker.js). The cases
// below read the copy the way the page sees it: the worker's registration and
// the caches, through the page's own script. Where no worker is allowed, the
// game plays without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "engines.h"
#include "read_file.h"
#include "read_kept_copy_js.h"
#include "read_manifest_js.h"
#include "scratch_folder.h"
#include "site.h"
#include "web_cases.h"

namespace {

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct kept_copy {
    bool secure = false, worker = false, controlled = false;
    bool registered = false, installing = false, waiting = false, active = false;
    std::string scope;
    std::map<std::string, std::map<std::string, long>> caches;
    std::string error;
};

// The registration and the caches as the page sees them: each cache's files,
// by path under the worker's scope, with their sizes in bytes
// (read_kept_copy.js).
kept_copy read_kept_copy(web_browser &browser)
{
    json state = browser.execute_async(READ_KEPT_COPY_JS);
    kept_copy kept;
    kept.secure = state.value("secure", false);
    kept.worker = state.value("worker", false);
    kept.controlled = state.value("controlled", false);
    kept.error = state.value("error", "");
    if (state.contains("registration") && state["registration"].is_object()) {
        const json &r = state["registration"];
        kept.registered = true;
        kept.scope = r.value("scope", "");
        kept.installing = r.value("installing", false);
        kept.waiting = r.value("waiting", false);
        kept.active = r.value("active", false);
    }
    if (state.contains("caches"))
        for (const auto &[name, files] : state["caches"].items())
            for (const auto &[file, size] : files.items())
                kept.caches[name][file] = size.get<long>();
    return kept;
}

std::string described(const kept_copy &kept)
{
    std::ostringstream text;
    text << "secure " << kept.secure << ", worker offered " << kept.worker << ", controlled " << kept.controlled;
    if (kept.registered)
        text << ", registered for " << kept.scope << " (installing " << kept.installing << ", waiting "
             << kept.waiting << ", active " << kept.active << ")";
    else
        text << ", no registration";
    for (const auto &[name, files] : kept.caches)
        text << "; cache " << name << ": " << files.size() << " entries";
    if (!kept.error.empty())
        text << "; " << kept.error;
    return text.str();
}

// The version a site's worker names its cache after, as the build wrote it.
std::string worker_version(const std::string &site)
{
    std::string worker = read_file(site + "/service-worker.js");
    const std::string marker = "var VERSION = '";
    size_t at = worker.find(marker);
    if (at == std::string::npos)
        return "";
    at += marker.size();
    return worker.substr(at, worker.find('\'', at) - at);
}

// The files the worker keeps: all of the site's but itself and the packed
// themes (a fast line's shortcut; with no network the page paints).
std::map<std::string, long> site_files(const std::string &site)
{
    std::map<std::string, long> files;
    for (const auto &entry : std::filesystem::directory_iterator(site)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "service-worker.js" && !ends_with(name, ".tar.gz"))
            files[name] = (long)entry.file_size();
    }
    return files;
}

// The cache of that version holds every file of the site, each at its size.
bool holds_site(const kept_copy &kept, const std::string &version, const std::string &site)
{
    auto cache = std::find_if(kept.caches.begin(), kept.caches.end(),
                              [&](const auto &entry) { return entry.first.find(version) != std::string::npos; });
    if (version.empty() || cache == kept.caches.end())
        return false;
    for (const auto &[name, size] : site_files(site)) {
        auto kept_file = cache->second.find(name);
        if (kept_file == cache->second.end() || kept_file->second != size)
            return false;
    }
    return true;
}

// The page's reads, which may meet the page between two documents while it
// loads anew (a version taking over reloads it): false then, and asked again.
bool page_shows(const std::function<bool()> &condition)
{
    try {
        return condition();
    } catch (const std::runtime_error &) {
        return false;
    }
}

bool first_frame_shows(web_browser &browser, const std::string &url)
{
    browser.navigate(url);
    return wait_until(PAGE_LIMIT_S, [&] { return page_shows([&] { return shown_level(status_lines(browser)) >= 0; }); });
}

// The first visit's worker active, with its whole cache: a later start needs
// no network.
bool wait_for_kept_copy(web_browser &browser, const std::string &site, kept_copy &kept)
{
    std::string version = worker_version(site);
    return wait_until(PAGE_LIMIT_S, [&] {
        return page_shows([&] {
            kept = read_kept_copy(browser);
            return kept.active && holds_site(kept, version, site);
        });
    }, 200);
}

// A site served from a folder of a folder ("games/velkor/"), as a host may
// hold it, with the site a link that can be pointed at another version.
struct nested_site {
    std::string root, link;
    static constexpr const char *PAGE = "games/velkor/index.html";

    nested_site(const std::string &scratch, const std::string &site) : root(scratch + "/root")
    {
        std::filesystem::create_directories(root + "/games");
        link = root + "/games/velkor";
        std::filesystem::create_symlink(site, link);
    }
    site_options options(const std::string &request_log = "") const
    {
        site_options served;
        served.request_log = request_log;
        served.page = PAGE;
        return served;
    }
    // The site's address now serves `site`, at once for every request after.
    void point_at(const std::string &site)
    {
        std::filesystem::create_symlink(site, link + ".next");
        std::filesystem::rename(link + ".next", link);
    }
};

bool is_relative_path(const std::string &url)
{
    return !url.empty() && url[0] != '/' && url.find("://") == std::string::npos;
}

}  // namespace

// Installable: the manifest the page links names the game, full screen and
// landscape, with relative start and scope that resolve to the page's own
// folder, and the game's own icons (packaging/icons, byte for byte) at their
// stated sizes, one at least 144 pixels square (Chromium's least); the
// worker is registered for the page's folder and serves. In Chromium, its
// own verdict: DevTools' Page.getInstallabilityErrors returns none.
// WebKitGTK and Firefox offer no install of a site on Linux and no
// installability check a test can ask for: there the manifest, the icons
// and the worker are what is checked. The page's manifest and its icons,
// as the browser loads them, come from read_manifest.js.
void the_page_is_installable(browser_test &t)
{
    // The page links its manifest once its worker's copy is whole and
    // serves it, so that the browser's fetches for it come from the copy.
    EXPECT_TRUE(wait_until(PAGE_LIMIT_S, [&] {
        return t.browser.execute("return document.querySelector('link[rel=\"manifest\"]') !== null;") == json(true);
    }, 200)) << "the page never linked its manifest";
    EXPECT_TRUE(read_kept_copy(t.browser).controlled) << "the page linked its manifest before its worker served it";
    json found = t.browser.execute_async(READ_MANIFEST_JS);
    ASSERT_FALSE(found.contains("error")) << found.dump();
    const json &manifest = found["manifest"];
    EXPECT_EQ(manifest.value("name", ""), "Velkor");
    EXPECT_EQ(manifest.value("display", ""), "fullscreen");
    EXPECT_EQ(manifest.value("orientation", ""), "landscape");
    for (const char *key : {"start_url", "scope"}) {
        EXPECT_TRUE(is_relative_path(manifest.value(key, ""))) << key << ": " << manifest.value(key, "");
        EXPECT_EQ(found[key], found["folder"]) << key << " is not the page's folder";
    }
    int largest = 0;
    for (const json &icon : found["icons"]) {
        std::string src = icon["src"], sizes = icon["sizes"];
        int width = icon["width"], height = icon["height"];
        EXPECT_TRUE(is_relative_path(src)) << src;
        EXPECT_EQ(sizes, std::to_string(width) + "x" + std::to_string(height)) << src << " does not show at its size";
        EXPECT_EQ(icon["type"], "image/png") << src;
        EXPECT_EQ(read_file(site_folder() + "/" + src), read_file(std::string(VELKOR_ICONS_DIR) + "/" + src))
            << src << " is not the game's icon of that name";
        if (width == height)
            largest = std::max(largest, width);
    }
    EXPECT_GE(largest, 144) << "no square icon of at least 144 pixels";

    kept_copy kept;
    EXPECT_TRUE(wait_until(PAGE_LIMIT_S, [&] {
        kept = read_kept_copy(t.browser);
        return kept.active;
    }, 200)) << "no worker came to serve: " << described(kept);
    EXPECT_EQ(json(kept.scope), found["folder"]) << "the worker's scope is not the page's folder";

    if (t.browser.speaks_devtools()) {
        json errors;
        EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] {
            errors = t.browser.devtools("Page.getInstallabilityErrors").value("installabilityErrors", json::array({"none read"}));
            return errors.empty();
        }, 200)) << "Chromium finds the page not installable: " << errors.dump();
    } else {
        printf("[ limit ] %s has no installability check a test can ask: the manifest, its icons and the worker "
               "are what is checked\n",
               engine_name(t.engine()));
    }
}

namespace {

// Requests the site's server answered, by file of the site (the path under
// the site's folder, its query dropped).
std::map<std::string, int> requests_by_file(const std::string &log, const std::string &folder)
{
    std::map<std::string, int> count;
    std::istringstream lines(read_file(log));
    std::string path, status;
    while (lines >> path >> status) {
        path = path.substr(0, path.find('?'));
        if (path.compare(0, folder.size(), folder) == 0)
            count[path.substr(folder.size())]++;
    }
    return count;
}

// The first visit keeps the site, fetching each of its files about once (the
// worker keeps what the page fetched, and the browser fetches the manifest's
// icons from the copy; the page's own small files are the worker's to fetch
// again), 1.15 times the site's bytes at most; the
// site's server stops, and the page loads again: the game plays from the
// copy (its first frame, and F2 4 levels up), and every file of the site
// comes to the page whole.
const char *const FETCH_FILES = R"(
const [names, done] = arguments;
Promise.all(names.map(name => fetch(name).then(response => response.blob()).then(bytes => bytes.size, () => -1)))
    .then(done);
)";

// The files the page fetches itself as it starts: the programs, their
// loaders and the painter's worker.
const char *const PAGE_FETCHED[] = {"velkor.js.gz", "velkor.wasm.gz", "painter.js.gz", "painter.wasm.gz",
                                    "theme-painter.js"};

}  // namespace

void plays_with_no_network(browser_test &t)
{
    scratch_folder scratch("velkor-web-offline");
    nested_site nested(scratch.path(), site_folder());
    std::string url, log = scratch.path() + "/requests";
    {
        site_server server(nested.root, nested.options(log));
        url = server.url();
        ASSERT_TRUE(first_frame_shows(t.browser, url)) << "no first frame on the first visit";
        kept_copy kept;
        ASSERT_TRUE(wait_for_kept_copy(t.browser, site_folder(), kept))
            << "the first visit never kept the whole site: " << described(kept);
        EXPECT_EQ(kept.scope, url.substr(0, url.rfind('/') + 1)) << "the worker's scope is not the site's folder";
    }
    std::map<std::string, int> asked = requests_by_file(log, "/games/velkor/");
    for (const char *file : PAGE_FETCHED)
        EXPECT_EQ(asked[file], 1) << file << " was fetched " << asked[file] << " times on the first visit";
    // On this fast line the page may fetch the first map's packed theme, as
    // well as paint it; no other.
    int packed = 0;
    for (const auto &[file, count] : asked)
        if (ends_with(file, ".tar.gz"))
            packed += count;
    EXPECT_LE(packed, 1) << "the first visit fetched more than the first map's packed theme";
    uintmax_t site_bytes = 0, fetched_bytes = 0;
    for (const auto &entry : std::filesystem::directory_iterator(site_folder())) {
        site_bytes += entry.file_size();
        fetched_bytes += entry.file_size() * asked[entry.path().filename().string()];
    }
    printf("[ bytes ] the first visit fetched %ju bytes of a site of %ju (%.2f times):", fetched_bytes, site_bytes,
           double(fetched_bytes) / site_bytes);
    for (const auto &[file, count] : asked)
        printf(" %s %d", file.c_str(), count);
    printf("\n");
    EXPECT_LE(double(fetched_bytes), 1.15 * double(site_bytes)) << "the first visit fetched the site again";
    // Nothing answers at the site's address now.
    ASSERT_TRUE(first_frame_shows(t.browser, url)) << "no first frame with no network";
    kept_copy kept = read_kept_copy(t.browser);
    EXPECT_TRUE(kept.controlled) << "the page was not served by the worker: " << described(kept);

    EXPECT_GE(shown_theme(still_board(t.browser)), 0) << "the first map shows no theme's floor";
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; }))
        << "F2 never showed level " << LEVEL_STEP << " with no network";
    EXPECT_GE(shown_theme(still_board(t.browser)), 0) << "the map after F2 shows no theme's floor";
    std::vector<std::string> files;
    for (const auto &[name, size] : site_files(site_folder()))
        files.push_back(name);
    json sizes = t.browser.execute_async(FETCH_FILES, json::array({json(files)}));
    for (size_t i = 0; i < files.size(); i++)
        EXPECT_EQ(sizes[i].get<long>(), (long)std::filesystem::file_size(site_folder() + "/" + files[i]))
            << files[i] << " did not come whole with no network";
    t.errors.gather(t.browser);
    EXPECT_TRUE(t.errors.page.empty()) << "the page recorded:" << listed(t.errors.page);
}

// A worker's copy cut short (the network failed one of its files) is
// finished while the game plays on, once the network gives the file, with
// no new visit.
void a_copy_cut_short_is_finished_later(browser_test &t)
{
    scratch_folder scratch("velkor-web-copy");
    site_options failing;
    failing.fault_file = "velkor-256.png";  // a file only the worker asks for before its copy is whole
    failing.fault = "drop";
    failing.release_file = scratch.path() + "/release";
    failing.request_log = scratch.path() + "/requests";
    site_server patchy(site_folder(), failing);
    ASSERT_TRUE(open_game(t.browser, patchy.url())) << "no first frame";
    auto failed_for_the_copy = [&] { return read_file(failing.request_log).find("/velkor-256.png 0") != std::string::npos; };
    ASSERT_TRUE(wait_until(PAGE_LIMIT_S, failed_for_the_copy)) << "the worker never asked for velkor-256.png";
    EXPECT_FALSE(read_kept_copy(t.browser).active) << "a copy without velkor-256.png was taken as whole";
    std::ofstream(failing.release_file).put('\n');
    kept_copy kept;
    EXPECT_TRUE(wait_for_kept_copy(t.browser, site_folder(), kept))
        << "the copy cut short was never finished: " << described(kept) << "; the server answered:\n"
        << read_file(failing.request_log);
    EXPECT_GE(shown_theme(still_board(t.browser)), 0) << "the game did not play on";
}

namespace {

// The marker the second version's page carries.
const char *const SECOND_VERSION = "data-test-version=\"second\"";

std::string page_version(web_browser &browser)
{
    json version = browser.execute("return document.documentElement.getAttribute('data-test-version');");
    return version.is_string() ? version.get<std::string>() : "first";
}

// The notice's text, counted on the whole page.
int update_notices(web_browser &browser)
{
    return browser.execute("return document.body.innerText.split('A new version of Velkor is ready').length - 1;")
        .get<int>();
}

// The site's next version: a copy with one file changed (its page carries a
// marker), and its worker written anew by the build's own script.
std::string make_second_version(const std::string &site, const std::string &copy)
{
    std::string failure = copy_site(site, copy);
    if (!failure.empty())
        return failure;
    std::string page = read_file(copy + "/index.html");
    size_t at = page.find("<html lang=\"en\"");
    if (at == std::string::npos)
        return "no <html lang=\"en\" in the site's page";
    page.insert(at + 6, std::string(SECOND_VERSION) + " ");
    std::ofstream(copy + "/index.html", std::ios::binary | std::ios::trunc) << page;
    command_output written = run_command(quoted(VELKOR_CMAKE) + " -DSITE=" + quoted(copy) + " -DTEMPLATE=" +
                                         quoted(VELKOR_WORKER_TEMPLATE) + " -P " + quoted(VELKOR_WORKER_SCRIPT));
    return written.status == 0 ? "" : "writing the second version's worker failed: " + written.text;
}

}  // namespace

// A page kept from a first visit meets the site's next version at the same
// address (its page changed, nothing else): while the kept version plays,
// the new one fills its cache, fetching the changed page alone, and the page
// says once that it is ready; the game goes on in the version it started
// with. The next start plays the new version, still with nothing else
// fetched, and the old version's cache is gone.
void a_new_version_waits_for_the_next_start(browser_test &t)
{
    scratch_folder scratch("velkor-web-update");
    std::string second = scratch.path() + "/second", log = scratch.path() + "/requests";
    std::string failure = make_second_version(site_folder(), second);
    if (!failure.empty())
        FAIL() << failure;
    nested_site nested(scratch.path(), site_folder());
    site_server server(nested.root, nested.options(log));
    const std::string folder = "/games/velkor/";
    ASSERT_TRUE(first_frame_shows(t.browser, server.url())) << "no first frame on the first visit";
    kept_copy kept;
    ASSERT_TRUE(wait_for_kept_copy(t.browser, site_folder(), kept)) << "the first visit never kept the site: "
                                                                    << described(kept);

    nested.point_at(second);
    std::ofstream(log, std::ios::trunc).close();
    ASSERT_TRUE(first_frame_shows(t.browser, server.url())) << "no first frame on the start after the first visit";
    EXPECT_EQ(page_version(t.browser), "first");
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; }));
    EXPECT_TRUE(wait_until(PAGE_LIMIT_S, [&] { return element_visible(t.browser, "#update"); }, 200))
        << "the page never said a new version was ready: " << described(read_kept_copy(t.browser));
    kept = read_kept_copy(t.browser);
    EXPECT_TRUE(holds_site(kept, worker_version(second), second))
        << "the page says a new version is ready without its whole cache: " << described(kept);
    // The game goes on where it was, in the version it started with.
    EXPECT_EQ(page_version(t.browser), "first");
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == 2 * LEVEL_STEP; }))
        << "the game did not go on after the new version came";
    EXPECT_EQ(page_version(t.browser), "first");
    EXPECT_EQ(update_notices(t.browser), 1);

    // The next start: the new version's page, at level 0, with no notice.
    ASSERT_TRUE(first_frame_shows(t.browser, server.url()))
        << "no first frame at the next start: " << described(read_kept_copy(t.browser)) << "; the page: "
        << t.browser.execute("return [document.readyState, document.getElementById('status').textContent, "
                             "document.getElementById('loading').hidden, window.page_errors];").dump();
    EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] { return page_shows([&] { return page_version(t.browser) == "second"; }); }))
        << "the next start still shows the first version's page";
    EXPECT_EQ(shown_level(still_board(t.browser)), 0);
    EXPECT_FALSE(element_visible(t.browser, "#update"));
    const std::string first_version = worker_version(site_folder());
    EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] {
        kept = read_kept_copy(t.browser);
        return kept.controlled && holds_site(kept, worker_version(second), second) &&
               std::none_of(kept.caches.begin(), kept.caches.end(),
                            [&](const auto &cache) { return cache.first.find(first_version) != std::string::npos; });
    }, 200)) << "the first version's cache stays once no page plays it: " << described(kept);

    // Fetched since the new version went up: its worker (as often as the
    // browser looked) and the changed page once; nothing else of the site.
    std::map<std::string, int> asked = requests_by_file(log, folder);
    long bytes = 0;
    for (const auto &[file, count] : asked) {
        bytes += count * (long)std::filesystem::file_size(second + "/" + file);
        if (file != "service-worker.js" && file != "index.html")
            ADD_FAILURE() << file << ", unchanged, was fetched " << count << " times for the new version";
    }
    EXPECT_EQ(asked["index.html"], 1) << "the changed page was not fetched once";
    printf("[ update ] fetched %ld bytes for the new version:", bytes);
    for (const auto &[file, count] : asked)
        printf(" %s x%d", file.c_str(), count);
    printf("\n");
    t.errors.gather(t.browser);
    EXPECT_TRUE(t.errors.page.empty()) << "the page recorded:" << listed(t.errors.page);
}

namespace {

// A host name of the test's own: the browser reaches it through the site's
// server as its proxy, and it is neither this machine's name nor an https
// address, so the page's origin is not a secure one.
const char *const PLAIN_HOST = "velkor.test";

}  // namespace

// Over plain http from another host than this machine, browsers give a page
// no service worker: the game plays all the same, with no error on the page
// or, in Chromium, the console, and the page never asks for the worker.
void plays_without_a_worker_where_none_is_allowed(browser_test &t)
{
    scratch_folder scratch("velkor-web-plain");
    std::string log = scratch.path() + "/requests";
    {
        site_options logged;
        logged.request_log = log;
        site_server server(site_folder(), logged);
        std::unique_ptr<web_browser> browser;
        try {
            browser = start_browser(t.engine(), WINDOW_W, WINDOW_H, server.proxy());
        } catch (const std::exception &e) {
            FAIL() << engine_name(t.engine()) << " with a proxy: " << e.what();
        }
        ASSERT_TRUE(open_game(*browser, server.proxy_url(PLAIN_HOST))) << "no first frame from " << PLAIN_HOST;
        kept_copy kept = read_kept_copy(*browser);
        EXPECT_FALSE(kept.secure) << "the page's origin counts as secure: the case tests nothing";
        EXPECT_FALSE(kept.worker) << "the browser offers a worker to a page over plain http";
        EXPECT_TRUE(press_key_until(*browser, KEY_F2, [&] { return shown_level(status_lines(*browser)) == LEVEL_STEP; }));
        error_record errors;
        errors.gather(*browser);
        EXPECT_TRUE(errors.page.empty()) << "the page recorded:" << listed(errors.page);
        EXPECT_TRUE(errors.console.empty()) << "the console logged:" << listed(errors.console);
        EXPECT_EQ(requests_by_file(log, "/")["service-worker.js"], 0) << "the page asked for its worker";
    }
}
