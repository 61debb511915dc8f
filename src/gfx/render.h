// Board and status rendering into the back buffer.
#pragma once

// Text drawn with no background box, so only the glyphs' pixels change.
const int TRANSPARENT_TEXT = -1;

// Text of the credits line under the status lines.
extern const char CREDITS_TEXT[];

// Where the status lines' text starts, below the board; left of it the strip
// stays black.
const int STATUS_TEXT_X = 170;
const int STATUS_LINE_1_Y = 720, STATUS_LINE_2_Y = 730;

// The status lines, as printf formats: the moves used; the level and the
// moves allowed.
extern const char STATUS_LINE_1_FORMAT[];
extern const char STATUS_LINE_2_FORMAT[];

// Repaints the board, the help outlines and the status lines into back_buffer.
void draw_board();
