// The page around the game: ESC ending it and the page saying so, the
// page's painter of the themes, the page idle while the board is still, and
// the errors the page meets, none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "command.h"
#include "painted_themes_js.h"
#include "renderer_cpu.h"
#include "web_cases.h"

// ---- the game's ending ------------------------------------------------------------

void escape_ends_the_game(browser_test &t)
{
    EXPECT_FALSE(element_visible(t.browser, "#ended"));
    EXPECT_TRUE(press_key_until(t.browser, KEY_ESCAPE, [&] { return element_visible(t.browser, "#ended"); }))
        << "ESC never ended the game";
    EXPECT_NE(element_text(t.browser, "#ended").find("Velkor has ended"), std::string::npos)
        << element_text(t.browser, "#ended");
    ASSERT_TRUE(element_visible(t.browser, "#restart"));
    t.errors.gather(t.browser);
    // The page loads anew from #restart: the reads may meet the page
    // between two documents, and simply look again.
    tap_element(t.browser, MOUSE, t.browser.element("#restart"));
    EXPECT_TRUE(wait_until(PAGE_LIMIT_S, [&] {
        try {
            return !element_visible(t.browser, "#ended") && shown_level(status_lines(t.browser)) == 0;
        } catch (const std::runtime_error &) {
            return false;
        }
    })) << "#restart never brought a new game";
}

// ---- the themes the page paints --------------------------------------------------

namespace {

std::string sha256_of_file(const std::string &path)
{
    command_output sum = run_command("sha256sum " + quoted(path));
    return sum.status == 0 ? sum.text.substr(0, 64) : "";
}

}  // namespace

// The page paints every theme as the desktop has it, and a later start reads
// the same pictures where the page kept them: each picture the page's
// painter answers with, and each it reads back from what it kept, is the
// file of assets/, byte for byte (their SHA-256, the page's from the
// browser's own digest, in painted_themes.js).
void the_themes_are_painted_as_the_desktop_has_them(browser_test &t)
{
    json folders = std::vector<std::string>(THEME_FOLDERS, THEME_FOLDERS + THEME_COUNT);
    json answer = t.browser.execute_async(PAINTED_THEMES_JS, json::array({folders}));
    ASSERT_FALSE(answer.contains("failure")) << answer.dump();
    for (const char *way : {"painted", "kept"}) {
        SCOPED_TRACE(std::string("as ") + way);
        const json &pictures = answer[way];
        std::set<std::string> desktop;
        for (int theme = 0; theme < THEME_COUNT; theme++)
            for (const auto &entry :
                 std::filesystem::directory_iterator(std::string(VELKOR_ASSETS_DIR) + "/" + THEME_FOLDERS[theme])) {
                std::string name = std::string(THEME_FOLDERS[theme]) + "/" + entry.path().filename().string();
                desktop.insert(name);
                ASSERT_TRUE(pictures.contains(name)) << "the page has no " << name;
                EXPECT_EQ(pictures[name].get<std::string>(), sha256_of_file(entry.path().string()))
                    << name << " is not the desktop's";
            }
        EXPECT_EQ(pictures.size(), desktop.size()) << "the page has other pictures: " << pictures.dump();
    }
}

// ---- the page at rest -------------------------------------------------------------

namespace {

// The idle page may use this share of a core, measured over this long.
const double IDLE_CORE_SHARE = 0.1, IDLE_MEASURE_S = 3;

// The page's renderers' share of a core over one window of IDLE_MEASURE_S,
// printed with each renderer's own.
double idle_share(browser_test &t)
{
    std::map<pid_t, long> start = renderer_ticks(t.browser.browser_process(), t.engine());
    if (start.empty())
        return -1;
    auto began = std::chrono::steady_clock::now();
    pause_ms((int)(IDLE_MEASURE_S * 1000));
    std::map<pid_t, long> end = renderer_ticks(t.browser.browser_process(), t.engine());
    double seconds = seconds_since(began);
    double share = core_share(start, end, seconds);
    printf("[ idle ] the page's renderers used %.3f of a core over %.1f s of a still board:", share, seconds);
    for (const auto &[pid, ticks] : end)
        if (start.count(pid))
            printf(" %d used %.3f", pid, core_share({{pid, start[pid]}}, {{pid, ticks}}, seconds));
    printf("\n");
    return share;
}

}  // namespace

// A page that keeps drawing or spinning uses its core in every window; a
// still one can still take a slice of one now and then (the collection of
// the test's own canvas reads, a machine too busy to run the renderer's
// earlier work in time), so it passes once one window stays under the bound.
void the_still_page_stays_idle(browser_test &t)
{
    const int WINDOWS = 4;
    still_board(t.browser);
    double share = -1;
    for (int window = 0; window < WINDOWS && !(share >= 0 && share < IDLE_CORE_SHARE); window++) {
        share = idle_share(t);
        ASSERT_GE(share, 0) << "no renderer found under the browser's process " << t.browser.browser_process();
    }
    EXPECT_LT(share, IDLE_CORE_SHARE);
    // The board was still throughout.
    screen_shot after = canvas_shot(t.browser);
    EXPECT_TRUE(wait_for_still([&] { return canvas_shot(t.browser); }, after, BROWSER_STEP_LIMIT_S, CANVAS_QUIET_MS));
}

// ---- the page's errors -------------------------------------------------------------

namespace {

// Errors of each kind the page's record keeps, made by a script of the
// page's own (a script the driver runs may run apart from the page's world,
// as Marionette's can).
const char *const MAKE_ERRORS = R"(
const script = document.createElement('script');
script.textContent = "setTimeout(function() { throw new Error('velkor-test thrown'); });" +
                     "Promise.reject(new Error('velkor-test rejected'));" +
                     "console.error('velkor-test logged');";
document.head.appendChild(script);
)";

bool names_all(const std::vector<std::string> &errors, const std::vector<std::string> &words)
{
    return std::all_of(words.begin(), words.end(), [&](const std::string &word) {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const std::string &error) { return error.find(word) != std::string::npos; });
    });
}

}  // namespace

// The page's whole life, from its first frame through keys, a swap and the
// ending, logs no error, on the console or in the page's own record; and
// both do keep errors: three made on purpose afterwards show in each.
void no_error_on_the_console(browser_test &t)
{
    a_click_selects_and_a_second_swaps(t);
    EXPECT_TRUE(press_key_until(t.browser, KEY_F2, [&] { return shown_level(status_lines(t.browser)) == LEVEL_STEP; }));
    escape_ends_the_game(t);
    t.errors.gather(t.browser);
    EXPECT_TRUE(t.errors.page.empty()) << "the page recorded:" << listed(t.errors.page);
    EXPECT_TRUE(t.errors.console.empty()) << "the console logged:" << listed(t.errors.console);

    t.browser.execute(MAKE_ERRORS);
    const std::vector<std::string> made = {"velkor-test thrown", "velkor-test rejected", "velkor-test logged"};
    error_record after;
    EXPECT_TRUE(wait_until(BROWSER_STEP_LIMIT_S, [&] {
        after.gather(t.browser);
        return names_all(after.page, made) && (!t.browser.reads_console() || names_all(after.console, made));
    })) << "errors made on purpose did not all show; the page recorded:"
        << listed(after.page) << "\nthe console logged:" << listed(after.console);
}
