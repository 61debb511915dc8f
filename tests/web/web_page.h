// The page around the canvas, read: where the canvas shows, the page's own
// elements and text, its words of the game against what the canvas shows at
// the same instant, and the errors the page met.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "browser.h"
#include "screen_reading.h"

// Where the canvas shows on the page, in CSS pixels of the viewport.
struct shown_rect {
    double left, top, width, height;
};

shown_rect canvas_rect(web_browser &browser);

// The viewport point over the game's pixel (x, y): the middle of that pixel
// as the canvas shows it, scaled from 1024 x 768 to the shown size.
int viewport_x(const shown_rect &r, int x);
int viewport_y(const shown_rect &r, int y);

std::string element_text(web_browser &browser, const std::string &selector);
bool element_visible(web_browser &browser, const std::string &selector);

// The errors a page met, gathered over the whole test from two places: the
// page's own record (page.js keeps its uncaught errors, files it could not
// load, rejections nobody handled and console.error calls in page_errors),
// read in every engine and emptied as it is read; and the browser's console,
// where the engine's driver reads it (Chromium). A page's record goes with
// the page: it is read before the page goes.
struct error_record {
    std::vector<std::string> page, console;

    void gather(web_browser &browser);
};

// The lines, each on a line of its own, for a failure's message.
std::string listed(const std::vector<std::string> &lines);

// The level and the moves, as the page's own text says them or as the
// canvas's status lines show them; -1 where nothing is said or shown.
struct play_status {
    int level = -1, moves_used = -1, moves_allowed = -1;
    bool operator==(const play_status &other) const
    {
        return level == other.level && moves_used == other.moves_used && moves_allowed == other.moves_allowed;
    }
};

std::ostream &operator<<(std::ostream &out, const play_status &status);

// The page's words (PAGE_WORDS), as read.
struct page_words {
    play_status status;
    std::string message, count;
};

play_status page_status(web_browser &browser);
play_status canvas_status(web_browser &browser);

// The canvas's words, as the game draws them.
std::string message_text(message_kind kind);
std::string count_text(int nodes);

// The whole canvas and the page's words at one instant: what the canvas
// shows of the status lines, the message box and the count, and what the
// page says of them.
struct moment {
    play_status canvas_status;
    message_kind box;
    int count;
    page_words page;
};

moment read_moment(web_browser &browser);

// Where the page says other than the canvas shows at that moment, said;
// empty where they agree. Status lines the cursor hides are not compared.
std::string disagreement(const moment &m);

// Moments read one after another until `until` holds of one, each one
// checked: at no moment does the page say other than the canvas shows.
// False when `until` never held.
bool watch_page_and_canvas(web_browser &browser, const std::function<bool(const moment &)> &until,
                           double seconds = BROWSER_STEP_LIMIT_S);

// The page's text says what the status lines show, and they show `level`
// and `moves_used`: the page hears of a change at the game's next frame.
bool page_says_what_the_canvas_shows(web_browser &browser, int level, int moves_used);
