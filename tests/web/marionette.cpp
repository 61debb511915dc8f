/*
 * Starts a headless Firefox in a scratch profile and drives it over one loopback TCP connection.
 * The constructor writes the profile, starts the child, polls for the port it chose, connects,
 * opens a session and sizes the window, and each step needs the one before. The browser actions go
 * through call(), which sends a numbered command and reads messages until the answer with that
 * number comes. The process, socket and session flag record how far the start got, and end() uses
 * them to undo a partial start as well as a complete one.
 */
#include "marionette.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "read_file.h"

// Bounds the wait for the port and then, afresh, the wait for the greeting.
const double FIREFOX_START_S = 60;
const double ANSWER_LIMIT_S = 120;
const double QUIT_LIMIT_S = 10;

// The fresh profile's settings: Marionette on a port it picks itself (it
// writes the port into the profile's MarionetteActivePort), no first-run
// pages or checks, and full screen entered and left at once, with no notice
// laid over the page.
const char *const PROFILE_SETTINGS = R"(user_pref("marionette.port", 0);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.page", 0);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.disabledForTesting", true);
user_pref("full-screen-api.warning.timeout", 0);
user_pref("full-screen-api.transition-duration.enter", "0 0");
user_pref("full-screen-api.transition-duration.leave", "0 0");
)";

// A proxy for plain http ("HOST:PORT") as the profile's own settings: the
// session's proxy capability leaves Firefox looking names up itself.
static std::string proxy_settings(const std::string &proxy)
{
    if (proxy.empty())
        return "";
    size_t colon = proxy.rfind(':');
    return "user_pref(\"network.proxy.type\", 1);\n"
           "user_pref(\"network.proxy.http\", \"" + proxy.substr(0, colon) + "\");\n"
           "user_pref(\"network.proxy.http_port\", " + proxy.substr(colon + 1) + ");\n";
}

static bool exited(child_process &child)
{
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, which also
    // reaps it. The pid is then forgotten, since the system may give that number to another
    // process.
    if (child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == child.pid)
        child.pid = -1;
    return child.pid <= 0;
}

marionette_browser::marionette_browser(const std::string &program, int window_w, int window_h,
                                       const std::string &proxy)
{
    std::string profile = scratch.path() + "/profile";
    try {
        if (mkdir(profile.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make Firefox's profile: " + std::string(strerror(errno)));
        // The temporary stream closes at the end of this statement, so the settings are on disk
        // before Firefox starts and reads them.
        std::ofstream(profile + "/user.js") << PROFILE_SETTINGS << proxy_settings(proxy);
        firefox = start_child({program, "--headless", "--marionette", "--no-remote", "--profile", profile},
                              scratch.path() + "/firefox.log",
                              {"TMPDIR=" + scratch.path(), "HOME=" + scratch.path(), "MOZ_CRASHREPORTER_DISABLE=1"}, true);
        int port = -1;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(FIREFOX_START_S);
        // Text that is empty or not a number gives 0, which counts as not listening yet.
        while ((port = atoi(read_file(profile + "/MarionetteActivePort").c_str())) <= 0) {
            if (exited(firefox) || std::chrono::steady_clock::now() > until)
                throw std::runtime_error("Firefox's Marionette never listened (" + scratch.path() + "/firefox.log: " +
                                         read_file(scratch.path() + "/firefox.log").substr(0, 500) + ")");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        connect_to(port);
        call("WebDriver:NewSession", {{"capabilities", {{"alwaysMatch", json::object()}}}});
        // Set only once the session was granted, so that end() sends no quit command without one.
        in_session = true;
        set_window_size(window_w, window_h);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the child and the socket are
        // cleaned up here.
        end();
        throw;
    }
}

// The connection, then Marionette's greeting, which names its protocol.
void marionette_browser::connect_to(int port)
{
    // Kept in the member before connecting, so that end() closes it when a later step throws.
    connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(connection, (sockaddr *)&address, sizeof address) != 0)
        throw std::runtime_error("no connection to Marionette on port " + std::to_string(port) + ": " +
                                 strerror(errno));
    json greeting = read_message(FIREFOX_START_S);
    // A greeting that names no protocol counts as 0 and is refused too.
    if (greeting.value("marionetteProtocol", 0) < 3)
        throw std::runtime_error("Marionette greeted with " + greeting.dump());
}

void marionette_browser::send_message(const json &message)
{
    std::string body = message.dump();
    // The length counts bytes of the body alone: [0,1,"X",{}] goes out as 12:[0,1,"X",{}].
    std::string sent = std::to_string(body.size()) + ":" + body;
    for (size_t done = 0; done < sent.size();) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error here, where SIGPIPE would end the test process.
        ssize_t wrote = send(connection, sent.data() + done, sent.size() - done, MSG_NOSIGNAL);
        if (wrote <= 0)
            throw std::runtime_error("Marionette's connection closed while sending: " + std::string(strerror(errno)));
        done += (size_t)wrote;
    }
}

// One message: its length in decimal digits, a colon, then that many bytes
// of JSON.
json marionette_browser::read_message(double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto read_byte = [&] {
        // The time left is worked out again for each byte, so the limit covers the whole message
        // and not each wait.
        int left_ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                          .count();
        pollfd ready = {connection, POLLIN, 0};
        unsigned char c;
        if (left_ms <= 0 || poll(&ready, 1, left_ms) <= 0)
            throw std::runtime_error("Marionette did not answer within " + std::to_string((int)seconds) + " s");
        // Reading one byte at a time never takes bytes of the next message, so nothing has to be
        // kept between calls.
        if (recv(connection, &c, 1, 0) != 1)
            throw std::runtime_error("Marionette's connection closed");
        return c;
    };
    size_t length = 0;
    for (unsigned char c = read_byte(); c != ':'; c = read_byte()) {
        if (c < '0' || c > '9')
            throw std::runtime_error("Marionette sent a message with no length");
        // For "12:", the length goes from 0 to 1 and then to 1 * 10 + 2 = 12.
        length = length * 10 + (c - '0');
    }
    std::string body(length, '\0');
    for (size_t i = 0; i < length; i++)
        body[i] = (char)read_byte();
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded())
        throw std::runtime_error("Marionette sent what is not JSON: " + body.substr(0, 300));
    return message;
}

json marionette_browser::call(const std::string &name, const json &params)
{
    // Numbers are not reused, so a late answer to an earlier command cannot pass for this one's.
    int id = ++last_id;
    send_message(json::array({0, id, name, params}));
    // Answers come in order of the commands, one at a time: anything else is
    // an answer to a command given up on, skipped.
    for (;;) {
        // The limit starts again with each message read, so skipped ones lengthen the total wait.
        json answer = read_message(ANSWER_LIMIT_S);
        if (!answer.is_array() || answer.size() != 4 || answer[0] != 1 || answer[1] != id)
            continue;
        const json &error = answer[2];
        if (!error.is_null())
            throw std::runtime_error(name + ": " + error.value("error", "") + ": " +
                                     error.value("message", "").substr(0, 500));
        const json &result = answer[3];
        // A result {"value": 7} comes back as 7; one without a "value" comes back whole.
        return result.is_object() && result.contains("value") ? result["value"] : result;
    }
}

// Firefox quits in order, which ends the session (Marionette takes a quit
// only within a session); a Firefox that does not is stopped with the
// test's signals.
void marionette_browser::end()
{
    if (connection >= 0) {
        try {
            if (in_session)
                call("Marionette:Quit", {{"flags", {"eForceQuit"}}});
        } catch (const std::runtime_error &) {
        }
        in_session = false;
        close(connection);
        connection = -1;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(QUIT_LIMIT_S);
        // exited() reaps the child as soon as it quits, so the full limit is spent only on a
        // Firefox that stays.
        while (!exited(firefox) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop_child(firefox);
}

marionette_browser::~marionette_browser()
{
    end();
}

void marionette_browser::navigate(const std::string &url)
{
    call("WebDriver:Navigate", {{"url", url}});
}

json marionette_browser::execute(const std::string &script, const json &args)
{
    return call("WebDriver:ExecuteScript", {{"script", script}, {"args", args}});
}

json marionette_browser::execute_async(const std::string &script, const json &args)
{
    return call("WebDriver:ExecuteAsyncScript", {{"script", script}, {"args", args}});
}

json marionette_browser::element(const std::string &selector)
{
    json found = call("WebDriver:FindElement", {{"using", "css selector"}, {"value", selector}});
    // Only the reference itself is kept, in the form that scripts and actions take as an argument.
    return {{ELEMENT_KEY, found[ELEMENT_KEY]}};
}

void marionette_browser::perform(const json &input_sources)
{
    call("WebDriver:PerformActions", {{"actions", input_sources}});
}

void marionette_browser::set_window_size(int w, int h)
{
    call("WebDriver:SetWindowRect", {{"width", w}, {"height", h}});
}
