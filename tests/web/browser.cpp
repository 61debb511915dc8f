/*
 * Builds W3C actions bodies for keys, mouse and touch and hands each one to the browser's perform,
 * so every gesture works with whichever client implements it. Static helpers make single steps and
 * wrap them in one input source, and the public functions join those steps. A tap or key press
 * holds its down, pause and up in one body, so the browser times the hold. The separate down and
 * up functions send one command each and count on the input source's state lasting between them.
 */
#include "browser.h"

#include <stdexcept>

#include "read_file.h"

const char *const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

const std::string KEY_ESCAPE = "\uE00C", KEY_SPACE = "\uE00D", KEY_F1 = "\uE031", KEY_F2 = "\uE032",
                  KEY_F3 = "\uE033", KEY_ENTER = "\uE007", KEY_LEFT = "\uE012", KEY_UP = "\uE013",
                  KEY_RIGHT = "\uE014", KEY_DOWN = "\uE015";

const char *engine_name(web_engine engine)
{
    switch (engine) {
    case CHROMIUM:
        return "Chromium";
    case WEBKIT:
        return "WebKit";
    case FIREFOX:
        return "Firefox";
    }
    // Reached only by a value outside the enum, as the switch covers each enumerator.
    return "?";
}

static json keys(const std::vector<json> &steps)
{
    // The id stays the same in every body, so key_up releases the key that an earlier key_down
    // command pressed.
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

static json move_to(double x, double y)
{
    // The casts drop the fraction: a touch at x = 120.7 goes to 120.
    return {{"type", "pointerMove"}, {"duration", 0}, {"origin", "viewport"}, {"x", (int)x}, {"y", (int)y}};
}

static json move_onto(const json &element)
{
    // With an element as origin the offsets count from its centre, so 0, 0 needs no knowledge of
    // the page's layout.
    return {{"type", "pointerMove"}, {"duration", 0}, {"origin", element}, {"x", 0}, {"y", 0}};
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

void tap_element(web_browser &browser, pointer_kind kind, const json &element, int hold_ms)
{
    browser.perform(pointer(kind, {move_onto(element), BUTTON_DOWN, pause_for(hold_ms), BUTTON_UP}));
}

void mouse_button_down(web_browser &browser)
{
    browser.perform(pointer(MOUSE, {BUTTON_DOWN}));
}

void mouse_button_up(web_browser &browser)
{
    browser.perform(pointer(MOUSE, {BUTTON_UP}));
}

std::string log_end(const std::string &path)
{
    const size_t END_BYTES = 4000;
    std::string text = read_file(path);
    // A log of 5000 bytes gives "..." and its last 4000; the cut counts bytes, so it can fall
    // inside a line or a UTF-8 character.
    return text.size() > END_BYTES ? "..." + text.substr(text.size() - END_BYTES) : text;
}

bool web_browser::emulate_phone(int, int)
{
    return false;
}

void web_browser::touch_down_at(double x, double y)
{
    perform(pointer(TOUCH, {move_to(x, y), BUTTON_DOWN}));
}

void web_browser::touch_up()
{
    perform(pointer(TOUCH, {BUTTON_UP}));
}

json web_browser::devtools(const std::string &method, const json &)
{
    throw std::runtime_error(std::string(engine_name(engine())) + " has no DevTools protocol for " + method);
}
