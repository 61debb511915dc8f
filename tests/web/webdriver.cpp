#include "webdriver.h"

#include <chrono>
#include <csignal>
#include <curl/curl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "read_file.h"

const std::string KEY_ESCAPE = "\uE00C", KEY_SPACE = "\uE00D", KEY_F1 = "\uE031", KEY_F2 = "\uE032",
                  KEY_F3 = "\uE033";

const char *const CHROMEDRIVER = VELKOR_CHROMEDRIVER, *const CHROMIUM = VELKOR_CHROMIUM;
// W3C's name for an element reference in JSON.
const char *const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
const double DRIVER_START_S = 30;

static size_t gather(char *data, size_t size, size_t count, void *into)
{
    static_cast<std::string *>(into)->append(data, size * count);
    return size * count;
}

json web_browser::request(const std::string &method, const std::string &url, const json &body)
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

// Chromium itself gets SIGKILL when chromedriver ends, as chromedriver does
// when the test ends: a launcher script sets that and becomes chromium.
static std::string write_launcher(const std::string &folder)
{
    std::string path = folder + "/chromium";
    std::ofstream out(path);
    out << "#!/bin/sh\nexec setpriv --pdeathsig KILL " << CHROMIUM << " \"$@\"\n";
    out.close();
    chmod(path.c_str(), 0755);
    return path;
}

web_browser::web_browser(int window_w, int window_h)
{
    curl = curl_easy_init();
    scratch = make_scratch_folder("velkor-web");
    // Whatever the driver and the browser leave in the temporary folder
    // (the profile, the browser's lock) goes with the scratch folder.
    driver = start_child({CHROMEDRIVER, "--port=0", "--log-path=" + scratch + "/chromedriver.log"}, "",
                         {"TMPDIR=" + scratch});
    int port = port_after(driver, "started successfully on port ", DRIVER_START_S);
    if (port <= 0) {
        end();
        throw std::runtime_error("chromedriver did not start");
    }
    base = "http://127.0.0.1:" + std::to_string(port);
    // It listens before it is ready for a session: asked until it says so.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(DRIVER_START_S);
    for (bool ready = false; !ready;) {
        try {
            ready = request("GET", base + "/status", nullptr).value("ready", false);
        } catch (const std::runtime_error &) {
        }
        if (!ready && std::chrono::steady_clock::now() > until) {
            end();
            throw std::runtime_error("chromedriver never said it was ready");
        }
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    json options = {{"binary", write_launcher(scratch)},
                    {"args",
                     {"--headless=new", "--no-sandbox", "--no-first-run", "--disable-extensions",
                      "--window-size=" + std::to_string(window_w) + "," + std::to_string(window_h)}}};
    json capabilities = {{"browserName", "chrome"},
                         {"goog:chromeOptions", options},
                         {"goog:loggingPrefs", {{"browser", "ALL"}}}};
    try {
        json created = request("POST", base + "/session", {{"capabilities", {{"alwaysMatch", capabilities}}}});
        session = created["sessionId"].get<std::string>();
        browser_pid = created["capabilities"].value("goog:processID", -1);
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
void web_browser::end()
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
    if (curl)
        curl_easy_cleanup(curl);
    curl = nullptr;
    remove_folder(scratch);
}

web_browser::~web_browser()
{
    end();
}

json web_browser::command(const std::string &method, const std::string &path, const json &body)
{
    return request(method, base + "/session/" + session + "/" + path, body);
}

void web_browser::navigate(const std::string &url)
{
    command("POST", "url", {{"url", url}});
}

json web_browser::execute(const std::string &script, const json &args)
{
    return command("POST", "execute/sync", {{"script", script}, {"args", args}});
}

json web_browser::execute_async(const std::string &script, const json &args)
{
    return command("POST", "execute/async", {{"script", script}, {"args", args}});
}

json web_browser::element(const std::string &selector)
{
    json found = command("POST", "element", {{"using", "css selector"}, {"value", selector}});
    return {{ELEMENT_KEY, found[ELEMENT_KEY]}};
}

void web_browser::perform(const json &input_sources)
{
    command("POST", "actions", {{"actions", input_sources}});
}

void web_browser::set_window_size(int w, int h)
{
    command("POST", "window/rect", {{"width", w}, {"height", h}});
}

json web_browser::console_entries()
{
    return command("POST", "se/log", {{"type", "browser"}});
}

// ---- input ----------------------------------------------------------------------

static json keys(const std::vector<json> &steps)
{
    return json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}});
}

static json pause_for(int ms)
{
    return {{"type", "pause"}, {"duration", ms}};
}

void press_key(web_browser &browser, const std::string &key, int hold_ms)
{
    browser.perform(
        keys({{{"type", "keyDown"}, {"value", key}}, pause_for(hold_ms), {{"type", "keyUp"}, {"value", key}}}));
}

void key_down(web_browser &browser, const std::string &key)
{
    browser.perform(keys({{{"type", "keyDown"}, {"value", key}}}));
}

void key_up(web_browser &browser, const std::string &key)
{
    browser.perform(keys({{{"type", "keyUp"}, {"value", key}}}));
}

// Each kind of pointer is its own input source, so a touch held down stays
// down across commands while the mouse moves.
static json pointer(pointer_kind kind, const std::vector<json> &steps)
{
    const char *type = kind == TOUCH ? "touch" : "mouse";
    return json::array({{{"type", "pointer"},
                         {"id", type},
                         {"parameters", {{"pointerType", type}}},
                         {"actions", steps}}});
}

static json move_to(int x, int y)
{
    return {{"type", "pointerMove"}, {"duration", 0}, {"origin", "viewport"}, {"x", x}, {"y", y}};
}

static const json BUTTON_DOWN = {{"type", "pointerDown"}, {"button", 0}};
static const json BUTTON_UP = {{"type", "pointerUp"}, {"button", 0}};

void tap_at(web_browser &browser, pointer_kind kind, int x, int y, int hold_ms)
{
    browser.perform(pointer(kind, {move_to(x, y), BUTTON_DOWN, pause_for(hold_ms), BUTTON_UP}));
}

void move_pointer_to(web_browser &browser, pointer_kind kind, int x, int y)
{
    browser.perform(pointer(kind, {move_to(x, y)}));
}

static json move_onto(const json &element)
{
    return {{"type", "pointerMove"}, {"duration", 0}, {"origin", element}, {"x", 0}, {"y", 0}};
}

void mouse_button_down(web_browser &browser)
{
    browser.perform(pointer(MOUSE, {BUTTON_DOWN}));
}

void mouse_button_up(web_browser &browser)
{
    browser.perform(pointer(MOUSE, {BUTTON_UP}));
}

static void touch_event(web_browser &browser, const char *type, const json &points)
{
    browser.command("POST", "goog/cdp/execute",
                    {{"cmd", "Input.dispatchTouchEvent"}, {"params", {{"type", type}, {"touchPoints", points}}}});
}

void touch_down_at(web_browser &browser, double x, double y)
{
    touch_event(browser, "touchStart", json::array({{{"x", x}, {"y", y}}}));
}

void touch_up(web_browser &browser)
{
    touch_event(browser, "touchEnd", json::array());
}

void tap_element(web_browser &browser, pointer_kind kind, const json &element, int hold_ms)
{
    browser.perform(pointer(kind, {move_onto(element), BUTTON_DOWN, pause_for(hold_ms), BUTTON_UP}));
}
