// A real browser for the tests: Debian's chromium in headless mode, driven
// through chromedriver's W3C WebDriver endpoint (HTTP and JSON, with libcurl
// and nlohmann's JSON). One browser, one session, one window.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>

#include "child_process.h"

typedef void CURL;
using json = nlohmann::json;

// WebDriver's code points for the keys that type no character (W3C
// WebDriver, "Keyboard actions"), as UTF-8; a character key is itself ("r").
extern const std::string KEY_ESCAPE, KEY_SPACE, KEY_F1, KEY_F2, KEY_F3;

class web_browser {
public:
    // chromedriver on a port it picks itself, then a session of headless
    // chromium with a window of `window_w` x `window_h` and the page's console
    // kept for console_errors. Throws std::runtime_error when either cannot start.
    web_browser(int window_w, int window_h);
    ~web_browser();
    web_browser(const web_browser &) = delete;
    web_browser &operator=(const web_browser &) = delete;

    // One WebDriver command on the session ("POST", "url", {...}): its value,
    // or std::runtime_error naming the command and WebDriver's error.
    json command(const std::string &method, const std::string &path, const json &body = nullptr);
    void navigate(const std::string &url);
    // Runs `script` as a function body in the page with `args` as arguments.
    json execute(const std::string &script, const json &args = json::array());
    // The same, for a script that answers later: it calls its last argument
    // with the answer.
    json execute_async(const std::string &script, const json &args = json::array());
    // The element the CSS selector finds, as an action's origin takes it.
    json element(const std::string &selector);
    void perform(const json &input_sources);
    void set_window_size(int w, int h);
    // The console's entries since the last call: {level, message, source}.
    json console_entries();
    // The browser's own process: the page's renderer is among its descendants.
    pid_t browser_process() const { return browser_pid; }

private:
    child_process driver;
    std::string scratch;  // chromium's launcher, the driver's log, both programs' temporary files
    std::string base;     // http://127.0.0.1:PORT
    std::string session;
    pid_t browser_pid = -1;
    CURL *curl = nullptr;

    json request(const std::string &method, const std::string &url, const json &body);
    void end();
};

// ---- input, as real W3C actions -------------------------------------------------
//
// Every press is held a while, as a player's is: the game polls its input and
// sees a press and its release that fall between two looks as nothing.

enum pointer_kind { MOUSE, TOUCH };

// A key pressed, held `hold_ms` and released, in one action sequence.
void press_key(web_browser &browser, const std::string &key, int hold_ms = 100);
void key_down(web_browser &browser, const std::string &key);
void key_up(web_browser &browser, const std::string &key);

// The pointer of that kind moved to (x, y) in the page's viewport, in CSS
// pixels, and pressed there, held `hold_ms`, then released.
void tap_at(web_browser &browser, pointer_kind kind, int x, int y, int hold_ms = 100);
void move_pointer_to(web_browser &browser, pointer_kind kind, int x, int y);
// The same on the middle of an element (web_browser::element).
void tap_element(web_browser &browser, pointer_kind kind, const json &element, int hold_ms = 100);
// The mouse's button pressed where the mouse is, held until mouse_button_up.
void mouse_button_down(web_browser &browser);
void mouse_button_up(web_browser &browser);
// A finger held on (x, y) until touch_up, while the test reads the page.
// chromedriver loses a touch's release given in a later actions command (it
// arrives as a cancel with the next touch), so a held touch goes through the
// DevTools protocol that chromedriver passes on, as its actions do.
void touch_down_at(web_browser &browser, double x, double y);
void touch_up(web_browser &browser);
