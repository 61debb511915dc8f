// Board and status rendering into the back buffer.
#pragma once

// Text drawn with no background box, so only the glyphs' pixels change.
const int TRANSPARENT_TEXT = -1;

// Text of the credits line under the status lines.
extern const char CREDITS_TEXT[];

// Repaints the board, the help outlines and the status lines into back_buffer.
void draw_board();
