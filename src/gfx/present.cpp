#include "gfx/present.h"

#include <allegro.h>

#include "board/board.h"
#include "gfx/render.h"

// The cursor covers one cell; its focus, where it points, is its centre.
const int CURSOR_SIZE = CELL_SIZE;
const int CURSOR_FOCUS = CELL_SIZE / 2;
const int CURSOR_BORDER = 3;  // black rings round a see-through inside

void build_cursor()
{
    int black = makecol(0, 0, 0);
    // The fill runs to the bitmap's far edges, under the rings drawn next.
    rectfill(cursor_sprite, CURSOR_BORDER, CURSOR_BORDER, CURSOR_SIZE - 1, CURSOR_SIZE - 1, makecol(255, 0, 255));
    for (int ring = 0; ring < CURSOR_BORDER; ring++)
        rect(cursor_sprite, ring, ring, CURSOR_SIZE - 1 - ring, CURSOR_SIZE - 1 - ring, black);
    circlefill(cursor_sprite, CURSOR_FOCUS, CURSOR_FOCUS, 2, black);
    // Registered but never drawn by the library: its own pointer stays hidden
    // and present_frame draws this picture itself.
    set_mouse_sprite(cursor_sprite);
    set_mouse_sprite_focus(CURSOR_FOCUS, CURSOR_FOCUS);
}

void follow_mouse()
{
    if (keys_hold_pointer && (mouse_x != mouse_left_x || mouse_y != mouse_left_y))
        keys_hold_pointer = 0;
}

int pointer_x()
{
    return keys_hold_pointer ? key_pointer_x : mouse_x;
}

int pointer_y()
{
    return keys_hold_pointer ? key_pointer_y : mouse_y;
}

void present_frame()
{
    present_frame_under(nullptr);
}

void present_frame_under(void (*draw_over)())
{
    follow_mouse();
    // One reading of the pointer for all four steps, so the restore puts back
    // exactly the pixels that were saved, clipped alike near the edges.
    int cx = pointer_x() - CURSOR_FOCUS;
    int cy = pointer_y() - CURSOR_FOCUS;
    blit(back_buffer, cursor_save, cx, cy, 0, 0, CURSOR_SIZE, CURSOR_SIZE);
    masked_blit(cursor_sprite, back_buffer, 0, 0, cx, cy, CURSOR_SIZE, CURSOR_SIZE);
    if (draw_over) {
        // Kept to the cursor's square, which the restore below puts back whole.
        set_clip_rect(back_buffer, cx, cy, cx + CURSOR_SIZE - 1, cy + CURSOR_SIZE - 1);
        draw_over();
        set_clip_rect(back_buffer, 0, 0, back_buffer->w - 1, back_buffer->h - 1);
    }
    blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    blit(cursor_save, back_buffer, 0, 0, cx, cy, CURSOR_SIZE, CURSOR_SIZE);
}

void show_message_box(const char *text, int box_colour, int text_colour)
{
    int w = text_length(font, text) + 15;
    int h = text_height(font) + 15;
    rectfill(screen, (SCREEN_W - w) / 2, (SCREEN_H - h) / 2, (SCREEN_W + w) / 2, (SCREEN_H + h) / 2, box_colour);
    textout_centre_ex(screen, font, text, SCREEN_W / 2, (SCREEN_H - text_height(font)) / 2, text_colour,
                      TRANSPARENT_TEXT);
}

int create_lasting_bitmaps()
{
    cursor_save = create_bitmap(CURSOR_SIZE, CURSOR_SIZE);
    cursor_sprite = create_bitmap(CURSOR_SIZE, CURSOR_SIZE);
    back_buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!cursor_save || !cursor_sprite || !back_buffer)
        return 0;
    build_cursor();
    // The board and status draw over their own areas only; the rest stays black.
    clear_to_color(back_buffer, 0);
    return 1;
}

static void destroy_and_clear(BITMAP *&bitmap)
{
    if (bitmap) {
        destroy_bitmap(bitmap);
        bitmap = nullptr;
    }
}

void release_lasting_bitmaps()
{
    destroy_and_clear(back_buffer);
    destroy_and_clear(cursor_sprite);
    destroy_and_clear(cursor_save);
}
