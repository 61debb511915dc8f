// The game's own cursor, the presentation of a frame, and the message boxes.
#pragma once

// Draws the cursor picture into cursor_sprite and registers it with the library.
void build_cursor();

// The game's pointer: the mouse's place, or where the arrow keys put it
// while they hold it. follow_mouse gives it back to a mouse that has moved
// since the keys took it.
void follow_mouse();
int pointer_x();
int pointer_y();

// Shows back_buffer on the screen with the cursor centred on the game's
// pointer (after follow_mouse); back_buffer holds no cursor before or after.
void present_frame();

// present_frame, with `draw_over` drawing over the cursor, within the
// cursor's square; back_buffer is as it was after.
void present_frame_under(void (*draw_over)());

// A centred box with a line of text, drawn straight on the screen.
void show_message_box(const char *text, int box_colour, int text_colour);

// Creates the bitmaps that start-up keeps for the whole run: the back buffer
// (the screen's size, black) and the two cursor bitmaps, with the cursor
// drawn and registered. Returns 0 when one could not be made; those made
// stay for release_lasting_bitmaps.
int create_lasting_bitmaps();

// Destroys the bitmaps that start-up keeps for the whole run (the back buffer
// and the two cursor bitmaps), setting each handle to null; any of them may
// be null already.
void release_lasting_bitmaps();
