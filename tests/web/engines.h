// Each engine's browser started the one way the browser tests and the
// browser benchmark both use: Chromium headless through chromedriver, WebKit's
// MiniBrowser through WebKitWebDriver on an Xvfb of its own, Firefox headless
// through Marionette in a fresh profile. The programs are the ones the build
// found (VELKOR_CHROMIUM, VELKOR_CHROMEDRIVER, VELKOR_WEBKIT_DRIVER,
// VELKOR_MINIBROWSER, VELKOR_XVFB, VELKOR_FIREFOX, defined by whoever
// compiles this file).
#pragma once

#include <memory>
#include <string>

#include "browser.h"

// The engine's browser with a window of `window_w` x `window_h`, its plain
// http going through `proxy` ("HOST:PORT") when one is given; throws
// std::runtime_error naming the Debian package of a program the build did
// not find, or what failed to start.
std::unique_ptr<web_browser> start_browser(web_engine engine, int window_w, int window_h,
                                           const std::string &proxy = "");

// The page's origin loses the site's worker and its caches: the next load of
// the site in this browser is a first visit again, whatever port its server
// gets. A driver's failure is told on stderr and the copy may stay: whoever
// needs the next load to be a first visit checks that it was.
void forget_kept_copy(web_browser &browser);
