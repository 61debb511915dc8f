// The game's canvas read back from the page into a frame of the game's
// screen, the same frames the X tests capture (screen_reading.h reads both),
// and the page's own words of the game read at the same instant.
#pragma once

#include <string>

#include "browser.h"
#include "screen_reading.h"

// What the page's own text says of the game: the level and moves (null
// while they are hidden, each number -1 where the text is no number), the
// win or loss message and the count R holds (empty while none shows). An
// expression, read with every read of the canvas and on its own
// (web_page.h).
extern const char *const PAGE_WORDS;

// The canvas as a frame of the game's screen; only the rectangle given is
// read (the rest reads black), as an X capture of a rectangle does. A canvas
// not there yet reads all black. `words` gets the page's words (PAGE_WORDS)
// of the same instant, or null with no canvas.
screen_shot canvas_and_words(web_browser &browser, int left, int top, int width, int height, json &words);

screen_shot canvas_shot(web_browser &browser, int left = 0, int top = 0, int width = SCREEN_WIDTH,
                        int height = SCREEN_HEIGHT);

// The status lines alone: quick to read while polling.
screen_shot status_lines(web_browser &browser);
