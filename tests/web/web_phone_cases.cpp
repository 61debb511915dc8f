// The page on a phone's screen, held sideways and then upright: the board as
// large as the screen allows, the buttons and the page's text in view beside
// it, and the page's words agreeing with the canvas as the game goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "read_page_layout_js.h"
#include "web_cases.h"

namespace {

// A phone's screen, in CSS pixels, and what the page must make of it.
struct phone_screen {
    const char *name;
    int width, height;
    double least_cell;  // the board's cells are shown at least this large
    bool turn_hint;     // the page says that turning the phone gives a bigger board
};

// A common 6.1-inch phone held either way. Held sideways the board takes
// the screen's whole height (390 of the canvas's 768 rows: 32.5 pixels a
// 64-pixel cell); upright, its whole width (390 of 1024 columns: 24.4).
const phone_screen PHONE_SCREENS[] = {
    {"landscape", 844, 390, 30, false},
    {"portrait", 390, 844, 24, true},
};

// The browser held as a phone, turned from one screen to another, and given
// back as the test's window at the end. Chromium emulates the phone (its
// viewport rules and its touch screen); where the driver cannot, the window
// is sized so that its viewport is the phone's screen, and the page is
// opened with ?touch for the touch screen. WebKit's and Firefox's windows go
// no narrower than their toolbars (447 and 500 pixels here): there the
// upright screen is as narrow as the window goes, at the phone's height,
// and the checks, which measure against the viewport, hold all the same.
class phone_in_hand {
public:
    explicit phone_in_hand(web_browser &browser) : browser(browser) {}
    ~phone_in_hand()
    {
        try {
            if (emulated)
                browser.stop_emulating_phone();
            browser.set_window_size(WINDOW_W, WINDOW_H);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the browser did not come back from the phone's screen: " << e.what();
        }
    }
    phone_in_hand(const phone_in_hand &) = delete;
    phone_in_hand &operator=(const phone_in_hand &) = delete;

    // The page shown on `screen`, its viewport the screen's size; false
    // when it never took that size (the last size seen is in `seen`). A phone's viewport follows the page's
    // viewport meta tag (with none, as on a blank page, it is wider than the
    // screen): with emulation, only the game's page is waited on.
    bool hold(const phone_screen &screen, bool on_the_game_page = true)
    {
        emulated = browser.emulate_phone(screen.width, screen.height);
        if (emulated && !on_the_game_page)
            return true;
        int asked_w = -1;
        return wait_until(BROWSER_STEP_LIMIT_S, [&] {
            json sizes = browser.execute("return [innerWidth, innerHeight, outerWidth, outerHeight];");
            if (sizes.is_null())
                return false;  // Firefox, between two documents
            int inner_w = sizes[0], inner_h = sizes[1], outer_w = sizes[2], outer_h = sizes[3];
            seen = std::to_string(inner_w) + " x " + std::to_string(inner_h) + " in a window of " +
                   std::to_string(outer_w) + " x " + std::to_string(outer_h);
            if (inner_w == screen.width && inner_h == screen.height)
                return true;
            if (emulated)
                return false;
            // The driver answers once the window has its new size: one
            // still wider than asked goes no narrower.
            if (asked_w > 0 && outer_w > asked_w && inner_w > screen.width && inner_h == screen.height) {
                printf("[ phone ] %s: the window goes no narrower than %d\n", engine_name(browser.engine()), outer_w);
                return true;
            }
            asked_w = screen.width + outer_w - inner_w;
            browser.set_window_size(asked_w, screen.height + outer_h - inner_h);
            return false;
        });
    }
    std::string query() const { return emulated ? "" : "?touch"; }
    std::string seen;

private:
    web_browser &browser;
    bool emulated = false;
};

struct page_box {
    double left, top, right, bottom;
};

page_box to_box(const json &b)
{
    return {b[0], b[1], b[2], b[3]};
}

// Boxes that share more than a rounding's half pixel.
bool overlap(const page_box &a, const page_box &b)
{
    const double SLACK = 0.5;
    return a.left < b.right - SLACK && b.left < a.right - SLACK && a.top < b.bottom - SLACK && b.top < a.bottom - SLACK;
}

bool within(const page_box &inner, const page_box &outer)
{
    const double SLACK = 0.5;
    return inner.left >= outer.left - SLACK && inner.top >= outer.top - SLACK && inner.right <= outer.right + SLACK &&
           inner.bottom <= outer.bottom + SLACK;
}

std::ostream &operator<<(std::ostream &out, const page_box &b)
{
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

// A text of the page in view beside the board, in letters of 14 CSS pixels
// or more.
void check_page_text(const json &text, const page_box &viewport, const page_box &canvas, const char *what)
{
    ASSERT_FALSE(text.is_null()) << what << " does not show";
    const page_box shown = to_box(text["box"]);
    EXPECT_TRUE(within(shown, viewport)) << what << " at " << shown << " is out of view";
    EXPECT_FALSE(overlap(shown, canvas)) << what << " at " << shown << " lies over the board " << canvas;
    EXPECT_GE(text["smallest_font"].get<double>(), 14) << what << " is too small to read";
}

// The board as large as the screen allows it, wholly in view; every button
// in view (no scrolling to reach one) and none over the board; the page's
// level and moves in view beside the board, in letters of 14 CSS pixels or
// more, and so are the words of the game that the canvas shows now (the win
// or loss message, the count: `words`, or none), and the line that says what
// the game is about; the word about turning the phone where the board is
// small.
void check_phone_layout(browser_test &t, const phone_screen &phone, const std::string &words = "")
{
    // Where the board, the buttons and the page's text show, in CSS pixels
    // of the viewport.
    json layout = t.browser.execute(READ_PAGE_LAYOUT_JS);
    const page_box viewport = {0, 0, layout["viewport"][0], layout["viewport"][1]};
    const page_box canvas = to_box(layout["canvas"]);
    double cell = (canvas.right - canvas.left) * CELL_SIZE / SCREEN_WIDTH;
    printf("[ phone ] %s %g x %g: the board %g x %g CSS pixels, %.2f a cell\n", phone.name, viewport.right,
           viewport.bottom, canvas.right - canvas.left, canvas.bottom - canvas.top, cell);
    EXPECT_GE(cell, phone.least_cell) << "the board's cells are shown too small";
    EXPECT_TRUE(within(canvas, viewport)) << "the board " << canvas << " is not wholly in view";
    std::vector<std::string> keys;
    for (const json &button : layout["buttons"]) {
        const std::string id = button[0];
        const page_box shown = to_box(button[1]);
        EXPECT_TRUE(within(shown, viewport)) << "#" << id << " at " << shown << " is out of reach";
        EXPECT_FALSE(overlap(shown, canvas)) << "#" << id << " at " << shown << " lies over the board " << canvas;
        keys.push_back(id);
    }
    for (const char *id : {"fullscreen", "key-space", "key-f1", "key-f2", "key-f3", "key-r"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), id), keys.end()) << "#" << id << " does not show";
    check_page_text(layout["status"], viewport, canvas, "the page's level and moves");
    // What the game is about, on the page and to whoever reads its
    // description (a search engine, a link's preview).
    check_page_text(layout["about"], viewport, canvas, "the line about the game");
    for (const std::string &about : {layout["about"].is_null() ? "" : layout["about"]["text"].get<std::string>(),
                                   layout["description"].get<std::string>()})
        EXPECT_TRUE(about.find("ten nodes") != std::string::npos && about.find("generator") != std::string::npos &&
                    about.find("swapping cells") != std::string::npos)
            << "\"" << about << "\" does not say what the game is about";
    if (words.empty()) {
        EXPECT_TRUE(layout["words"].is_null()) << "the page says " << layout["words"]["text"] << " with nothing shown";
    } else {
        check_page_text(layout["words"], viewport, canvas, "the page's words of the game");
        if (!layout["words"].is_null()) {
            EXPECT_EQ(layout["words"]["text"], words);
        }
    }
    EXPECT_EQ(layout["turn_hint"].get<bool>(), phone.turn_hint) << "the word about turning the phone";
}

}  // namespace

// Held sideways, then turned upright (portrait) with the same page: the
// layout for each, and on each the page's text agreeing with the canvas as
// it changes. Sideways: after F2 (the page's button); the count with one
// finger, whose tap on a cell selects it; a swap made with a tap on a
// second. Upright: the count again, and swaps made with taps until the map
// is lost, the loss message on the page while its box is held up, and gone
// with the box.
void on_a_phone_the_board_and_the_page_text_fit_the_screen(browser_test &t)
{
    phone_in_hand phone(t.browser);
    ASSERT_TRUE(phone.hold(PHONE_SCREENS[0], false)) << "the viewport never took the phone's size: " << phone.seen;
    ASSERT_TRUE(open_game(t.browser, t.site_url + phone.query())) << "the first frame's status lines never showed";
    int level = 0, moves = 0;
    shown_board read;
    cell a, b;
    for (const phone_screen &screen : PHONE_SCREENS) {
        SCOPED_TRACE(screen.name);
        ASSERT_TRUE(phone.hold(screen)) << "the viewport never took the phone's size: " << phone.seen;
        check_phone_layout(t, screen);
        page_says_what_the_canvas_shows(t.browser, level, moves);
        if (&screen == &PHONE_SCREENS[0]) {
            level += LEVEL_STEP;
            EXPECT_TRUE(tap_button_until(t, "#key-f2", [&] { return shown_level(status_lines(t.browser)) == level; }))
                << "#key-f2 never showed level " << level;
            page_says_what_the_canvas_shows(t.browser, level, 0);
            ASSERT_TRUE(read_whole_board(still_board(t.browser), read));
            ASSERT_TRUE(losing_pair(read.codes, a, b)) << board_text(read.codes);
        }

        const int nodes = powered_nodes_of(read.codes);
        count_with_one_finger(t, a, nodes, [&] { check_phone_layout(t, screen, count_text(nodes)); });
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ASSERT_TRUE(tap_cell_until(t.browser, TOUCH, b, [&] { return moves_shown(t.browser, moves + 1); }))
            << "a tap on a second cell never made a swap";
        moves++;
        std::swap(read.codes[a.x][a.y], read.codes[b.x][b.y]);
        page_says_what_the_canvas_shows(t.browser, level, moves);
        // The game's swap left the layout as it was.
        check_phone_layout(t, screen);
    }
    const phone_screen &upright = PHONE_SCREENS[1];
    lose_the_map(t.browser, TOUCH, a, b, level, moves, [&] {
        check_phone_layout(t, upright, message_text(LOSS_MESSAGE));
    });
}
