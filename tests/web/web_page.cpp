// The page read through the driver's scripts, each a line or a few.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "web_canvas.h"
#include "web_page.h"

shown_rect canvas_rect(web_browser &browser)
{
    json r = browser.execute(
        "const r = document.getElementById('screen').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height];");
    return {r[0], r[1], r[2], r[3]};
}

// Adding 0.5 aims at the middle of the game's pixel and makes the arithmetic floating point before
// the scaling. With the canvas shown 512 wide from left 100, x = 10 gives 100 + 10.5 * 512 / 1024
// = 105.25, and the cast drops the fraction: 105.
int viewport_x(const shown_rect &r, int x)
{
    return (int)(r.left + (x + 0.5) * r.width / SCREEN_WIDTH);
}

int viewport_y(const shown_rect &r, int y)
{
    return (int)(r.top + (y + 0.5) * r.height / SCREEN_HEIGHT);
}

// An element that is not there reads as an empty string, the same as one with no text. textContent
// also gives the text of a hidden element, so a text found here does not mean it shows:
// element_visible tells that.
std::string element_text(web_browser &browser, const std::string &selector)
{
    json text = browser.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                                {selector});
    return text.is_string() ? text.get<std::string>() : "";
}

bool element_visible(web_browser &browser, const std::string &selector)
{
    // An element under display: none has no client rects, even when an ancestor sets it;
    // visibility: hidden keeps the rects, so it is asked for separately.
    return browser.execute("const e = document.querySelector(arguments[0]);"
                           "return !!e && e.getClientRects().length > 0 &&"
                           "       getComputedStyle(e).visibility !== 'hidden';",
                           {selector}) == true;  // null while one document gives way to the next (Firefox)
}

void error_record::gather(web_browser &browser)
{
    // splice(0) hands over the errors and empties the record in one script, so none logged between
    // a read and a clearing is lost, and a later gather adds only new ones.
    json kept = browser.execute("return window.page_errors ? window.page_errors.splice(0) : null;");
    const std::string none = "(the page keeps no record of its errors: page.js did not run)";
    // A missing record counts as an error itself, noted once however often a waiting case gathers.
    if (kept.is_null() && std::find(page.begin(), page.end(), none) == page.end())
        page.push_back(none);
    for (const json &error : kept.is_array() ? kept : json::array())
        page.push_back(error.is_string() ? error.get<std::string>() : error.dump());
    for (const std::string &error : browser.console_errors())
        console.push_back(error);
}

std::string listed(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += "\n  " + line;
    return all;
}

std::ostream &operator<<(std::ostream &out, const play_status &status)
{
    return out << "level " << status.level << ", moves " << status.moves_used << " of " << status.moves_allowed;
}

namespace {

// Expects [status, message, count], the status being an array of three numbers or something else
// when the page says none. What is missing keeps its default, -1 or an empty string, which
// compares equal to a canvas showing nothing.
page_words to_page_words(const json &said)
{
    page_words words;
    if (!said.is_array())
        return words;
    if (said[0].is_array())
        words.status = {said[0][0], said[0][1], said[0][2]};
    words.message = said[1];
    words.count = said[2];
    return words;
}

page_words read_page_words(web_browser &browser)
{
    return to_page_words(browser.execute(std::string("return ") + PAGE_WORDS + ";"));
}

// The level line shows the moves allowed too: shown_level reads the whole
// line, which it matches only with the allowed moves of that level.
play_status status_shown(const screen_shot &lines)
{
    int level = shown_level(lines);
    return {level, shown_moves(lines), level >= 0 ? moves_allowed_at(level) : -1};
}

}  // namespace

play_status page_status(web_browser &browser)
{
    return read_page_words(browser).status;
}

play_status canvas_status(web_browser &browser)
{
    return status_shown(status_lines(browser));
}

std::string message_text(message_kind kind)
{
    return kind == WIN_MESSAGE ? "YOU ARE A WINNER!" : kind == LOSS_MESSAGE ? "BETTER LUCK NEXT TIME!" : "";
}

std::string count_text(int nodes)
{
    // A negative count means none is shown; 0 is a real count and gives a text.
    return nodes < 0 ? "" : std::to_string(nodes) + " of " + std::to_string(NODE_COUNT);
}

moment read_moment(web_browser &browser)
{
    json words;
    screen_shot shot = canvas_and_words(browser, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, words);
    return {status_shown(shot), shown_message(shot), shown_overlay(shot), to_page_words(words)};
}

// Each of the three comparisons adds its own part, so one moment can report several differences.
std::string disagreement(const moment &m)
{
    std::ostringstream out;
    if (m.canvas_status.level >= 0 && !(m.page.status == m.canvas_status))
        out << "the canvas shows " << m.canvas_status << ", the page says " << m.page.status << "; ";
    if (m.page.message != message_text(m.box))
        out << "the canvas shows the message \"" << message_text(m.box) << "\", the page says \"" << m.page.message
            << "\"; ";
    if (m.page.count != count_text(m.count))
        out << "the canvas shows the count \"" << count_text(m.count) << "\", the page says \"" << m.page.count
            << "\"; ";
    return out.str();
}

bool watch_page_and_canvas(web_browser &browser, const std::function<bool(const moment &)> &until, double seconds)
{
    int disagreements = 0;
    bool held = wait_until(seconds, [&] {
        moment now = read_moment(browser);
        std::string differs = disagreement(now);
        // Only the first three disagreements are reported, but the watch goes on. They fail the
        // test without changing the result, which tells only whether `until` held.
        if (!differs.empty() && disagreements++ < 3)
            ADD_FAILURE() << differs;
        return until(now);
    }, 0);
    return held;
}

bool page_says_what_the_canvas_shows(web_browser &browser, int level, int moves_used)
{
    const play_status expected = {level, moves_used, moves_allowed_at(level)};
    play_status page, canvas;
    // Canvas and page are read one after the other, so a change between the reads can make them
    // differ: such a pair is simply read again. Both are kept outside the lambda for the failure's
    // message to show the last pair.
    bool agreed = wait_until(BROWSER_STEP_LIMIT_S, [&] {
        canvas = canvas_status(browser);
        page = page_status(browser);
        return canvas == expected && page == canvas;
    });
    if (!agreed)
        ADD_FAILURE() << "expected " << expected << "; the canvas shows " << canvas << ", the page says " << page;
    return agreed;
}
