#include "engines.h"

#include <stdexcept>
#include <string>
#include <unistd.h>

#include "marionette.h"
#include "webdriver.h"

// A program the build found for an engine, or the engine's start fails by
// its package's name: scripts/install-deps --test installs every engine.
static const char *needed(const char *path, const char *package)
{
    if (access(path, X_OK) != 0)
        throw std::runtime_error(std::string(package) + " is not installed (looked for at " + path +
                                 "): scripts/install-deps --test installs it");
    return path;
}

std::unique_ptr<web_browser> start_browser(web_engine engine, int window_w, int window_h)
{
    switch (engine) {
    case CHROMIUM:
        return std::make_unique<webdriver_browser>(
            CHROMIUM,
            webdriver_programs{needed(VELKOR_CHROMEDRIVER, "chromium-driver"), needed(VELKOR_CHROMIUM, "chromium"), ""},
            window_w, window_h);
    case WEBKIT:
        return std::make_unique<webdriver_browser>(
            WEBKIT,
            webdriver_programs{needed(VELKOR_WEBKIT_DRIVER, "webkit2gtk-driver"),
                               needed(VELKOR_MINIBROWSER, "libwebkit2gtk-4.1-0"), needed(VELKOR_XVFB, "xvfb")},
            window_w, window_h);
    case FIREFOX:
        return std::make_unique<marionette_browser>(needed(VELKOR_FIREFOX, "firefox-esr"), window_w, window_h);
    }
    throw std::runtime_error("no such engine");
}
