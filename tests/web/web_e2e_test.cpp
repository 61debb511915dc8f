// The game's web page played in real browsers, one table of cases in each of
// three engines: Debian's headless chromium through chromedriver, WebKitGTK's
// MiniBrowser through WebKitWebDriver on an Xvfb of the test's own, and
// headless firefox-esr through its Marionette protocol. Real key, mouse and
// touch actions, the site served from 127.0.0.1 by the test. The canvas's
// pixels are read back into the same frames the X tests capture and judged
// by the same reading (screen_reading.cpp): what the desktop game shows, the
// page must show, in every engine.
//
// The table is here, the cases in one file per subject (web_cases.h names
// them), on the canvas and the page as web_canvas.h and web_page.h read
// them.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <tuple>

#include "engines.h"
#include "site.h"
#include "web_cases.h"

namespace {

struct browser_case {
    const char *name;
    void (*run)(browser_test &);
    bool on_the_built_site = true;  // the game opened on the site as built, before the case runs
    const char *query = "";         // after the page's address: "?touch" shows the touch buttons
};

void PrintTo(const browser_case &c, std::ostream *out)
{
    *out << c.name;
}

// The cases in the order they run, each in its subject's file (web_cases.h).
const browser_case CASES[] = {
    {"FirstFrameShowsAThemedBoardAndTheStatusLines", first_frame_shows_a_themed_board},
    {"F2ShowsTheLevelUpAndF3TheHelpOutlines", level_keys_and_help_mode},
    {"AClickSelectsACellAndASecondSwapsForOneMove", a_click_selects_and_a_second_swaps},
    {"OneSwapMoreThanLevelZeroAllowsBringsTheLossBox", one_swap_too_many_brings_the_loss_box},
    {"ClicksLandOnTheCellAimedAtWithTheCanvasAtOtherSizes", clicks_land_at_other_canvas_sizes},
    {"ArrowKeysAndEnterSelectAndSwapForOneMove", keys_select_and_swap},
    {"AGamepadsDPadAndASelectAndSwapAndRBRaisesTheLevel", a_gamepad_selects_and_swaps},
    {"TouchTapsSelectAndThePageButtonsActAsTheirKeys", touch_taps_and_the_page_buttons, true, "?touch"},
    {"OnAPhoneTheBoardFillsTheScreenAndThePageSaysTheLevelAndMoves",
     on_a_phone_the_board_and_the_page_text_fit_the_screen, false},
    {"EscapeEndsTheGameAndThePageSaysSo", escape_ends_the_game},
    {"AFileTheHostDoesNotHaveIsNamedOnThePage", a_missing_file_is_named, false},
    {"NoLostConnectionEndsTheGame", no_lost_connection_ends_the_game, false},
    {"ThePagePaintsEveryThemeAsTheDesktopHasIt", the_themes_are_painted_as_the_desktop_has_them},
    {"AHostThatUnpacksTheProgramsOnTheWayServesTheSameGame", a_host_that_unpacks_on_the_way_serves_the_same_game, false},
    {"AWorkersCopyCutShortIsFinishedWhileTheGamePlays", a_copy_cut_short_is_finished_later, false},
    {"TheStillPageKeepsItsRendererUnderATenthOfACore", the_still_page_stays_idle},
    {"NoErrorIsLoggedOnTheConsole", no_error_on_the_console},
    {"TheManifestAndTheWorkerMakeThePageInstallable", the_page_is_installable},
    {"AfterTheFirstVisitTheGamePlaysWithNoNetwork", plays_with_no_network, false},
    {"ANewVersionWaitsForTheNextStartAndFetchesOnlyWhatChanged", a_new_version_waits_for_the_next_start, false},
    {"OverPlainHttpFromAnotherHostThePagePlaysWithoutAWorker", plays_without_a_worker_where_none_is_allowed, false},
};

const web_engine ENGINES[] = {CHROMIUM, WEBKIT, FIREFOX};

// The site's server is started once for the cases a run holds, and one
// browser at a time: it is kept from case to case while the engine stays the
// same (CTest runs one case at a time), each case on a fresh page.
class InTheBrowser : public testing::TestWithParam<std::tuple<web_engine, browser_case>> {
protected:
    void SetUp() override
    {
        web_engine engine = std::get<0>(GetParam());
        try {
            if (!site)
                site = new site_server(site_folder());
            if (browser && browser->engine() != engine)
                browser.reset();
            if (!browser)
                browser = start_browser(engine, WINDOW_W, WINDOW_H);
        } catch (const std::exception &e) {
            FAIL() << engine_name(engine) << ": " << e.what();
        }
    }
    // However the case ended, an assertion's return or a command that threw
    // (a browser whose page's process died answers every command with an
    // error): a failing case keeps the canvas it saw and shows what the
    // browser printed, and the browser forgets the page's worker and caches.
    void TearDown() override
    {
        if (!browser)
            return;
        if (HasFailure()) {
            try {
                keep_screen(canvas_shot(*browser), "canvas");
            } catch (const std::exception &e) {
                std::cerr << "no canvas to keep: " << e.what() << std::endl;
            }
            std::cerr << "what " << engine_name(browser->engine()) << " and its driver printed:\n"
                      << browser->printed() << std::endl;
        }
        forget_kept_copy(*browser);
    }
    static void TearDownTestSuite()
    {
        browser.reset();
        delete site;
        site = nullptr;
    }
    static site_server *site;
    static std::unique_ptr<web_browser> browser;
};

site_server *InTheBrowser::site = nullptr;
std::unique_ptr<web_browser> InTheBrowser::browser;

TEST_P(InTheBrowser, Plays)
{
    const browser_case &the_case = std::get<1>(GetParam());
    error_record errors;
    browser_test t = {*browser, errors, site->url()};
    browser->set_window_size(WINDOW_W, WINDOW_H);
    if (the_case.on_the_built_site) {
        ASSERT_TRUE(open_game(*browser, site->url() + the_case.query))
            << "the first frame's status lines never showed";
    }
    the_case.run(t);
}

INSTANTIATE_TEST_SUITE_P(Velkor, InTheBrowser, testing::Combine(testing::ValuesIn(ENGINES), testing::ValuesIn(CASES)),
                         [](const testing::TestParamInfo<std::tuple<web_engine, browser_case>> &info) {
                             return std::string(engine_name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
