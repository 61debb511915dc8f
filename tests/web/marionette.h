// Firefox driven through its own remote protocol, Marionette: Debian has no
// geckodriver. firefox-esr starts headless with Marionette on in a fresh
// profile of the test's own, and the test speaks to it over one TCP
// connection in length-prefixed JSON messages ("LEN:[0,ID,NAME,{...}]",
// answered by "LEN:[1,ID,ERROR,RESULT]"). The commands are WebDriver's under
// other names, and the action bodies are W3C's, the same as over HTTP.
#pragma once

#include <string>

#include "browser.h"
#include "child_process.h"
#include "scratch_folder.h"

class marionette_browser : public web_browser {
public:
    // Firefox with a window of `window_w` x `window_h` and a session on it,
    // its plain http going through `proxy` ("HOST:PORT") when one is given.
    // Throws std::runtime_error when it cannot start or answers no session.
    marionette_browser(const std::string &firefox, int window_w, int window_h, const std::string &proxy = "");
    ~marionette_browser() override;
    marionette_browser(const marionette_browser &) = delete;
    marionette_browser &operator=(const marionette_browser &) = delete;

    // One Marionette command ("WebDriver:Navigate", {...}): its result's
    // value, or std::runtime_error naming the command and the error.
    json call(const std::string &name, const json &params = json::object());

    web_engine engine() const override { return FIREFOX; }
    void navigate(const std::string &url) override;
    json execute(const std::string &script, const json &args = json::array()) override;
    json execute_async(const std::string &script, const json &args = json::array()) override;
    json element(const std::string &selector) override;
    void perform(const json &input_sources) override;
    void set_window_size(int w, int h) override;
    pid_t browser_process() const override { return firefox.pid; }
    std::string printed() const override { return log_end(scratch.path() + "/firefox.log"); }

private:
    child_process firefox;
    scratch_folder scratch{"velkor-firefox"};  // the profile, Firefox's log and temporary files
    int connection = -1;
    int last_id = 0;
    bool in_session = false;

    void connect_to(int port);
    void send_message(const json &message);
    json read_message(double seconds);
    void end();
};
