// A real browser for the tests, whichever engine: one browser, one session,
// one window, driven with W3C WebDriver's commands and action bodies. Two
// clients give it: webdriver.h speaks WebDriver over HTTP (chromedriver for
// Chromium, WebKitWebDriver for WebKitGTK), marionette.h speaks Firefox's
// own Marionette protocol. The cases are written once against this.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

using json = nlohmann::json;

enum web_engine { CHROMIUM, WEBKIT, FIREFOX };

// "Chromium", "WebKit", "Firefox": the engine in test names and messages.
const char *engine_name(web_engine engine);

// W3C's name for an element reference in JSON.
extern const char *const ELEMENT_KEY;

class web_browser {
public:
    virtual ~web_browser() = default;
    virtual web_engine engine() const = 0;
    virtual void navigate(const std::string &url) = 0;
    // Runs `script` as a function body in the page with `args` as arguments.
    virtual json execute(const std::string &script, const json &args = json::array()) = 0;
    // The same, for a script that answers later: it calls its last argument
    // with the answer.
    virtual json execute_async(const std::string &script, const json &args = json::array()) = 0;
    // The element the CSS selector finds, as an action's origin takes it.
    virtual json element(const std::string &selector) = 0;
    // A W3C actions body's list of input sources, performed.
    virtual void perform(const json &input_sources) = 0;
    virtual void set_window_size(int w, int h) = 0;
    // The errors the browser's own console logged since the last call, where
    // the engine's driver reads its console (Chromium); empty elsewhere,
    // where the page's own record (page_errors in page.js) is all there is.
    virtual std::vector<std::string> console_errors() { return {}; }
    virtual bool reads_console() const { return false; }
    // A command of Chromium's DevTools protocol ("Page.getInstallabilityErrors"),
    // which chromedriver passes on: its result. Only where speaks_devtools()
    // says so; elsewhere it throws std::runtime_error.
    virtual json devtools(const std::string &method, const json &params = json::object());
    virtual bool speaks_devtools() const { return false; }
    // A process the page's renderers descend from (renderer_cpu.h).
    virtual pid_t browser_process() const = 0;
    // The end of what the browser and its driver printed, for a failing case
    // to show: the only word of a page's process that crashed, say, which
    // WebKit's MiniBrowser gives there.
    virtual std::string printed() const = 0;
    // A finger held on (x, y) of the viewport until touch_up, while the test
    // reads the page: a touch pointer's press and its release, each in an
    // actions command of its own.
    virtual void touch_down_at(double x, double y);
    virtual void touch_up();
    // The page shown as a phone shows it: a screen of `w` x `h` CSS pixels
    // that is all viewport, the phone's rules for the page's viewport meta
    // tag, and a touch screen (a coarse pointer, touch events), until
    // stop_emulating_phone. False where the engine's driver has no such
    // emulation, and nothing is changed.
    virtual bool emulate_phone(int w, int h);
    virtual void stop_emulating_phone() {}
};

// The last few thousand bytes of the file at `path` (a browser's log); empty
// when there is none.
std::string log_end(const std::string &path);

// ---- input, as real W3C actions -------------------------------------------------
//
// Every press is held a while, as a player's is: the game polls its input and
// sees a press and its release that fall between two looks as nothing.

// WebDriver's code points for the keys that type no character (W3C
// WebDriver, "Keyboard actions"), as UTF-8; a character key is itself ("r").
extern const std::string KEY_ESCAPE, KEY_SPACE, KEY_F1, KEY_F2, KEY_F3, KEY_ENTER, KEY_LEFT, KEY_UP, KEY_RIGHT,
    KEY_DOWN;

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
