#include "engines.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "marionette.h"
#include "webdriver.h"

// A program the build found for an engine, or the engine's start fails by
// its package's name: scripts/install-deps --test installs every engine.
static const char *needed(const char *path, const char *package)
{
    // X_OK also turns down a file that exists but may not be executed.
    if (access(path, X_OK) != 0)
        throw std::runtime_error(std::string(package) + " is not installed (looked for at " + path +
                                 "): scripts/install-deps --test installs it");
    return path;
}

std::unique_ptr<web_browser> start_browser(web_engine engine, int window_w, int window_h, const std::string &proxy)
{
    switch (engine) {
    case CHROMIUM:
        return std::make_unique<webdriver_browser>(
            CHROMIUM,
            webdriver_programs{needed(VELKOR_CHROMEDRIVER, "chromium-driver"), needed(VELKOR_CHROMIUM, "chromium"), ""},
            window_w, window_h, proxy);
    case WEBKIT:
        return std::make_unique<webdriver_browser>(
            WEBKIT,
            webdriver_programs{needed(VELKOR_WEBKIT_DRIVER, "webkit2gtk-driver"),
                               needed(VELKOR_MINIBROWSER, "libwebkit2gtk-4.1-0"), needed(VELKOR_XVFB, "xvfb")},
            window_w, window_h, proxy);
    case FIREFOX:
        return std::make_unique<marionette_browser>(needed(VELKOR_FIREFOX, "firefox-esr"), window_w, window_h, proxy);
    }
    // Reached only by a value outside the enum, since each case returns.
    throw std::runtime_error("no such engine");
}

// Each path has to call done, or the caller would wait for an answer that never comes. A rejected
// promise therefore answers null as well, and looks the same as success.
const char *const FORGET_KEPT_COPY = R"(
const done = arguments[arguments.length - 1];
if (!window.isSecureContext || !('serviceWorker' in navigator))
    return done(null);
Promise.all([
    navigator.serviceWorker.getRegistrations().then(all => Promise.all(all.map(r => r.unregister()))),
    caches.keys().then(names => Promise.all(names.map(name => caches.delete(name))))
]).then(() => done(null), () => done(null));
)";

// The game's page asks for its worker a frame after its first frame, so it
// could still register one after a look from its own page: the copy is
// forgotten from a page of the same folder that runs no game, the site's
// small icon.
const char *const PAGE_WITHOUT_GAME = R"(
return /^https?:$/.test(location.protocol) ? new URL('velkor-48.png', location.href).href : '';
)";

void forget_kept_copy(web_browser &browser)
{
    try {
        std::string quiet_page = browser.execute(PAGE_WITHOUT_GAME).get<std::string>();
        if (!quiet_page.empty())
            browser.navigate(quiet_page);
    } catch (const std::exception &) {
        // A server gone with its case: its page registers no worker now.
    }
    try {
        browser.execute_async(FORGET_KEPT_COPY);
    } catch (const std::runtime_error &e) {
        std::cerr << "the page's worker and caches may stay: " << e.what() << std::endl;
    }
}
