// The site's files as a host or a network gives them: a file the host does
// not have, named on the page; a patchy network, waited for, and then none at
// all; a host that unpacks the programs on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "scratch_folder.h"
#include "site.h"
#include "web_cases.h"

// A file the host says is not there is named on the page at once: waiting
// would not bring it.
void a_missing_file_is_named(browser_test &t)
{
    const std::string missing = "painter.wasm.gz";
    scratch_folder copy("velkor-web-site");
    std::string failure = copy_site(site_folder(), copy.path() + "/site");
    if (!failure.empty())
        FAIL() << failure;
    ASSERT_TRUE(std::filesystem::remove(copy.path() + "/site/" + missing)) << missing << " is not in the site";
    site_server broken(copy.path() + "/site");
    t.browser.navigate(broken.url());
    const std::string said = "Velkor cannot load " + missing + ": the host says it does not exist.";
    bool named = wait_until(PAGE_LIMIT_S, [&] { return element_text(t.browser, "#message") == said; });
    EXPECT_TRUE(named) << "the page never said \"" << said << "\"; #message: " << element_text(t.browser, "#message");
    EXPECT_NE(element_text(t.browser, "#status"), "Velkor is waiting for the network...")
        << "the page waits for a file the host said it does not have";
}

namespace {

// The ways a patchy network fails a file, on the files the game cannot
// start without on any line (on a fast one the first map's packed theme
// can stand in for the painter's).
struct network_fault {
    const char *file, *fault;
};

const network_fault START_FAULTS[] = {
    {"velkor.wasm.gz", "drop"},
    {"velkor.js.gz", "error"},
    {"velkor.wasm.gz", "stall"},
};

const char *const WAITING_FOR_THE_NETWORK = "Velkor is waiting for the network...";

}  // namespace

// No lost connection ends the game. At the start, a file the network fails
// (no answer, an error answer, an answer that stalls) is asked for again
// while the page says it waits for the network, and the game starts once
// the file comes. In play, with the site's server gone, new maps of every
// theme come all the same (the page paints them), at the same level.
void no_lost_connection_ends_the_game(browser_test &t)
{
    for (const network_fault &fault : START_FAULTS) {
        SCOPED_TRACE(std::string(fault.file) + " failed by " + fault.fault);
        scratch_folder scratch("velkor-web-faults");
        site_options failing;
        failing.fault_file = fault.file;
        failing.fault = fault.fault;
        failing.release_file = scratch.path() + "/release";
        site_server patchy(site_folder(), failing);
        t.browser.navigate(patchy.url());
        bool waited = wait_until(PAGE_LIMIT_S, [&] {
            return element_visible(t.browser, "#loading") && element_text(t.browser, "#status") == WAITING_FOR_THE_NETWORK;
        });
        EXPECT_TRUE(waited) << "the page never said it waits for the network; #status: "
                            << element_text(t.browser, "#status");
        EXPECT_FALSE(element_visible(t.browser, "#ended")) << "the game ended for a file the network failed";
        EXPECT_FALSE(element_visible(t.browser, "#message")) << element_text(t.browser, "#message");
        std::ofstream(failing.release_file).put('\n');
        ASSERT_TRUE(wait_until(PAGE_LIMIT_S, [&] { return shown_level(status_lines(t.browser)) == 0; }))
            << "no first frame once the network gave the file";
        EXPECT_FALSE(element_visible(t.browser, "#loading")) << "the page still says it loads";
    }
    // The last page plays on with its server gone.
    int first_theme = shown_theme(still_board(t.browser));
    ASSERT_GE(first_theme, 0) << "no theme's floor shows on the first board";
    std::set<int> themes = {first_theme};
    for (int map = 0; map < 40 && (int)themes.size() < THEME_COUNT; map++) {
        screen_shot before = still_board(t.browser);
        ASSERT_TRUE(give_until_seen([&] { press_key(t.browser, KEY_SPACE); },
                                    [&] { return board_differs(before, canvas_shot(t.browser)); },
                                    BROWSER_INPUT_RETRY_S, INPUT_ATTEMPTS, BROWSER_STEP_LIMIT_S))
            << "SPACE brought no new map with the network gone";
        screen_shot now = still_board(t.browser);
        ASSERT_FALSE(element_visible(t.browser, "#ended")) << "the game ended with the network gone";
        EXPECT_EQ(shown_level(now), 0) << "a new map with the network gone changed the level";
        EXPECT_EQ(page_status(t.browser), canvas_status(t.browser)) << "the page says other than the new map shows";
        themes.insert(shown_theme(now));
    }
    EXPECT_FALSE(themes.count(-1)) << "a map with the network gone shows no theme's floor";
    EXPECT_EQ((int)themes.size(), THEME_COUNT) << "40 maps with the network gone did not show every theme";
    t.errors.gather(t.browser);
    EXPECT_TRUE(t.errors.page.empty()) << "the page recorded:" << listed(t.errors.page);
}

// A host that unpacks the gzipped programs on the way (it sends them with
// "Content-Encoding: gzip", which the browser undoes) serves the same game.
void a_host_that_unpacks_on_the_way_serves_the_same_game(browser_test &t)
{
    site_options unpacking;
    unpacking.gz_as_encoding = true;
    site_server host(site_folder(), unpacking);
    ASSERT_TRUE(open_game(t.browser, host.url())) << "no first frame from a host that unpacks the programs";
    EXPECT_GE(shown_theme(still_board(t.browser)), 0) << "the first map shows no theme's floor";
    EXPECT_FALSE(element_visible(t.browser, "#message")) << element_text(t.browser, "#message");
}
