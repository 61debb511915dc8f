// W3C WebDriver over HTTP (libcurl and nlohmann's JSON), for the engines
// whose Debian packages bring a driver:
//   Chromium: chromedriver, and chromium in headless mode;
//   WebKit:   WebKitWebDriver, and WebKitGTK's MiniBrowser in an Xvfb of the
//             test's own (WebKitGTK has no headless mode).
#pragma once

#include <string>

#include "browser.h"
#include "child_process.h"
#include "scratch_folder.h"

typedef void CURL;

// The programs an engine runs: its driver, the browser and, for WebKit, the
// X server it shows in.
struct webdriver_programs {
    std::string driver, browser, xvfb;
};

class webdriver_browser : public web_browser {
public:
    // The driver on a port it picks itself, then a session of the browser
    // with a window of `window_w` x `window_h` (Chromium's console kept for
    // console_errors), its plain http going through `proxy` ("HOST:PORT")
    // when one is given. Throws std::runtime_error when either cannot start.
    webdriver_browser(web_engine engine, const webdriver_programs &programs, int window_w, int window_h,
                      const std::string &proxy = "");
    ~webdriver_browser() override;
    webdriver_browser(const webdriver_browser &) = delete;
    webdriver_browser &operator=(const webdriver_browser &) = delete;

    // One WebDriver command on the session ("POST", "url", {...}): its value,
    // or std::runtime_error naming the command and WebDriver's error.
    json command(const std::string &method, const std::string &path, const json &body = nullptr);

    web_engine engine() const override { return kind; }
    void navigate(const std::string &url) override;
    json execute(const std::string &script, const json &args = json::array()) override;
    json execute_async(const std::string &script, const json &args = json::array()) override;
    json element(const std::string &selector) override;
    void perform(const json &input_sources) override;
    void set_window_size(int w, int h) override;
    std::vector<std::string> console_errors() override;
    bool reads_console() const override { return kind == CHROMIUM; }
    json devtools(const std::string &method, const json &params = json::object()) override;
    bool speaks_devtools() const override { return kind == CHROMIUM; }
    pid_t browser_process() const override { return browser_pid; }
    std::string printed() const override { return log_end(log); }
    // chromedriver loses a touch's release given in a later actions command
    // (it arrives as a cancel with the next touch), so in Chromium a held
    // touch goes through the DevTools protocol that chromedriver passes on,
    // as its actions do.
    void touch_down_at(double x, double y) override;
    void touch_up() override;
    // Chromium's own device emulation, through the DevTools protocol, as its
    // developer tools' device mode gives it.
    bool emulate_phone(int w, int h) override;
    void stop_emulating_phone() override;

private:
    web_engine kind;
    child_process display;  // WebKit's Xvfb
    child_process driver;
    scratch_folder scratch{"velkor-web"};  // the browser's launcher, the logs, the programs' temporary files
    std::string log;        // the driver's log, and for WebKit the browser's output too
    std::string base;       // http://127.0.0.1:PORT
    std::string session;
    pid_t browser_pid = -1;
    CURL *curl = nullptr;

    json request(const std::string &method, const std::string &url, const json &body);
    void start_chromedriver(const webdriver_programs &programs);
    void start_webkit_driver(const webdriver_programs &programs);
    void wait_until_ready();
    json capabilities(const webdriver_programs &programs, int window_w, int window_h, const std::string &proxy);
    void end();
};
