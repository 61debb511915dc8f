#include "webdriver.h"

#include <chrono>
#include <curl/curl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

#include "child.h"
#include "read_file.h"

const double DRIVER_START_S = 30;
// WebKit's X screen: larger than any window size the cases ask for.
const char *const WEBKIT_SCREEN = "1920x1200x24";

static size_t gather(char *data, size_t size, size_t count, void *into)
{
    static_cast<std::string *>(into)->append(data, size * count);
    return size * count;
}

json webdriver_browser::request(const std::string &method, const std::string &url, const json &body)
{
    std::string answer, sent = body.is_null() ? "" : body.dump();
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (method == "POST")
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, gather);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    CURLcode done = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    if (done != CURLE_OK)
        throw std::runtime_error(method + " " + url + ": " + curl_easy_strerror(done));
    json reply = json::parse(answer, nullptr, false);
    if (reply.is_discarded() || !reply.contains("value"))
        throw std::runtime_error(method + " " + url + " answered: " + answer.substr(0, 300));
    const json &value = reply["value"];
    if (value.is_object() && value.contains("error"))
        throw std::runtime_error(method + " " + url + ": " + value["error"].get<std::string>() + ": " +
                                 value.value("message", "").substr(0, 500));
    return value;
}

// The browser itself gets SIGKILL when its driver ends, as the driver does
// when the test ends: a launcher script sets that and becomes the browser.
static std::string write_launcher(const std::string &folder, const std::string &browser)
{
    std::string path = folder + "/browser";
    std::ofstream out(path);
    out << "#!/bin/sh\nexec setpriv --pdeathsig KILL " << browser << " \"$@\"\n";
    out.close();
    chmod(path.c_str(), 0755);
    return path;
}

void webdriver_browser::start_chromedriver(const webdriver_programs &programs)
{
    // Whatever the driver and the browser leave in the temporary folder
    // (the profile, the browser's lock) goes with the scratch folder.
    log = scratch.path() + "/chromedriver.log";
    driver = start_child({programs.driver, "--port=0", "--log-path=" + log}, "", {"TMPDIR=" + scratch.path()});
    int port = port_after(driver, "started successfully on port ", DRIVER_START_S);
    if (port <= 0)
        throw std::runtime_error("chromedriver did not start");
    base = "http://127.0.0.1:" + std::to_string(port);
}

// WebKitWebDriver prints nothing when it listens: the port it took is read
// from the sockets it holds. MiniBrowser shows on an Xvfb of the test's own,
// which dies with the test and takes whatever shows on it along.
void webdriver_browser::start_webkit_driver(const webdriver_programs &programs)
{
    display = start_child({programs.xvfb, "-displayfd", "1", "-screen", "0", WEBKIT_SCREEN, "-nolisten", "tcp"},
                          scratch.path() + "/xvfb.log");
    int number = port_after(display, "", DRIVER_START_S);
    if (number < 0)
        throw std::runtime_error("Xvfb did not start for WebKit (" + scratch.path() + "/xvfb.log)");
    log = scratch.path() + "/webkitwebdriver.log";
    driver = start_child({programs.driver, "--port=0"}, log,
                         {"DISPLAY=:" + std::to_string(number), "TMPDIR=" + scratch.path(), "NO_AT_BRIDGE=1"}, true);
    int port = -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(DRIVER_START_S);
    while ((port = listening_port(driver.pid)) <= 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (port <= 0)
        throw std::runtime_error("WebKitWebDriver did not start");
    base = "http://127.0.0.1:" + std::to_string(port);
}

// It listens before it is ready for a session: asked until it says so.
void webdriver_browser::wait_until_ready()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(DRIVER_START_S);
    for (bool ready = false; !ready;) {
        try {
            ready = request("GET", base + "/status", nullptr).value("ready", false);
        } catch (const std::runtime_error &) {
        }
        if (!ready && std::chrono::steady_clock::now() > until)
            throw std::runtime_error(std::string(engine_name(kind)) + "'s driver never said it was ready");
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Arguments given to MiniBrowser take the place of the driver's own
// --automation, without which no session is made: it is given again.
//
// WebKit's 2D canvas is drawn unaccelerated. Accelerated, the page's own
// thread compiles Skia's shaders the first time the game copies its screen,
// just as JavaScriptCore's compiler threads, busy with the game's
// WebAssembly, stop and resume that thread over and over with a signal.
// The signal's handler leaves errno set, and Skia reads errno to parse the
// numbers in its shaders: on a busy machine a stop now and then lands in
// such a parse, Skia aborts, and the page's process dies ("WebProcess
// CRASHED" in the driver's log), taking the session with it. Unaccelerated,
// that thread draws the canvas with no shader to compile; the page's layers
// are still painted and composited on the GPU, by threads JavaScriptCore
// never stops.
const char *const WEBKIT_CANVAS_UNACCELERATED = "--enable-2d-canvas-acceleration=false";

json webdriver_browser::capabilities(const webdriver_programs &programs, int window_w, int window_h,
                                     const std::string &proxy)
{
    std::string launcher = write_launcher(scratch.path(), programs.browser);
    json wanted;
    if (kind == WEBKIT) {
        json args = {"--automation", WEBKIT_CANVAS_UNACCELERATED};
        wanted = {{"webkitgtk:browserOptions", {{"binary", launcher}, {"args", args}}}};
    } else {
        json options = {{"binary", launcher},
                        {"args",
                         {"--headless=new", "--no-sandbox", "--no-first-run", "--disable-extensions",
                          "--window-size=" + std::to_string(window_w) + "," + std::to_string(window_h)}}};
        wanted = {{"browserName", "chrome"}, {"goog:chromeOptions", options}, {"goog:loggingPrefs", {{"browser", "ALL"}}}};
    }
    if (!proxy.empty())
        wanted["proxy"] = {{"proxyType", "manual"}, {"httpProxy", proxy}};
    return wanted;
}

webdriver_browser::webdriver_browser(web_engine engine, const webdriver_programs &programs, int window_w,
                                     int window_h, const std::string &proxy)
    : kind(engine)
{
    curl = curl_easy_init();
    try {
        if (kind == WEBKIT)
            start_webkit_driver(programs);
        else
            start_chromedriver(programs);
        wait_until_ready();
        json created = request("POST", base + "/session",
                               {{"capabilities", {{"alwaysMatch", capabilities(programs, window_w, window_h, proxy)}}}});
        session = created["sessionId"].get<std::string>();
        // MiniBrowser is the driver's child, and the page's processes its.
        browser_pid = kind == WEBKIT ? first_child(driver.pid) : created["capabilities"].value("goog:processID", -1);
        set_window_size(window_w, window_h);
    } catch (...) {
        end();
        throw;
    }
}

// A process that is gone, or a zombie its parent has yet to reap.
static bool process_gone(pid_t pid)
{
    std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t name_end = text.rfind(')');
    return name_end == std::string::npos || text.compare(name_end, 3, ") Z") == 0;
}

// The session is ended first, which closes the browser in order; the driver
// is stopped once the browser has gone, so that it is not killed with it.
void webdriver_browser::end()
{
    if (!session.empty()) {
        try {
            request("DELETE", base + "/session/" + session, nullptr);
        } catch (const std::runtime_error &) {
        }
        session.clear();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (browser_pid > 0 && !process_gone(browser_pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop_child(driver);
    stop_child(display);
    if (curl)
        curl_easy_cleanup(curl);
    curl = nullptr;
}

webdriver_browser::~webdriver_browser()
{
    end();
}

json webdriver_browser::command(const std::string &method, const std::string &path, const json &body)
{
    return request(method, base + "/session/" + session + "/" + path, body);
}

void webdriver_browser::navigate(const std::string &url)
{
    command("POST", "url", {{"url", url}});
}

json webdriver_browser::execute(const std::string &script, const json &args)
{
    return command("POST", "execute/sync", {{"script", script}, {"args", args}});
}

json webdriver_browser::execute_async(const std::string &script, const json &args)
{
    return command("POST", "execute/async", {{"script", script}, {"args", args}});
}

json webdriver_browser::element(const std::string &selector)
{
    json found = command("POST", "element", {{"using", "css selector"}, {"value", selector}});
    return {{ELEMENT_KEY, found[ELEMENT_KEY]}};
}

void webdriver_browser::perform(const json &input_sources)
{
    command("POST", "actions", {{"actions", input_sources}});
}

void webdriver_browser::set_window_size(int w, int h)
{
    command("POST", "window/rect", {{"width", w}, {"height", h}});
}

std::vector<std::string> webdriver_browser::console_errors()
{
    std::vector<std::string> errors;
    if (kind != CHROMIUM)
        return errors;
    for (const json &entry : command("POST", "se/log", {{"type", "browser"}}))
        if (entry.value("level", "") == "SEVERE")
            errors.push_back(entry.value("message", ""));
    return errors;
}

json webdriver_browser::devtools(const std::string &method, const json &params)
{
    if (kind != CHROMIUM)
        return web_browser::devtools(method, params);
    return command("POST", "goog/cdp/execute", {{"cmd", method}, {"params", params}});
}

static void touch_event(webdriver_browser &browser, const char *type, const json &points)
{
    browser.devtools("Input.dispatchTouchEvent", {{"type", type}, {"touchPoints", points}});
}

void webdriver_browser::touch_down_at(double x, double y)
{
    if (kind != CHROMIUM)
        return web_browser::touch_down_at(x, y);
    touch_event(*this, "touchStart", json::array({{{"x", x}, {"y", y}}}));
}

// A phone's screen at three device pixels to the CSS pixel, turned as its
// size says; its touch screen takes up to five fingers.
bool webdriver_browser::emulate_phone(int w, int h)
{
    if (kind != CHROMIUM)
        return web_browser::emulate_phone(w, h);
    bool landscape = w > h;
    devtools("Emulation.setDeviceMetricsOverride",
             {{"width", w},
              {"height", h},
              {"deviceScaleFactor", 3},
              {"mobile", true},
              {"screenOrientation",
               {{"type", landscape ? "landscapePrimary" : "portraitPrimary"}, {"angle", landscape ? 90 : 0}}}});
    devtools("Emulation.setTouchEmulationEnabled", {{"enabled", true}, {"maxTouchPoints", 5}});
    return true;
}

void webdriver_browser::stop_emulating_phone()
{
    if (kind != CHROMIUM)
        return;
    devtools("Emulation.setTouchEmulationEnabled", {{"enabled", false}});
    devtools("Emulation.clearDeviceMetricsOverride", json::object());
}

void webdriver_browser::touch_up()
{
    if (kind != CHROMIUM)
        return web_browser::touch_up();
    touch_event(*this, "touchEnd", json::array());
}
