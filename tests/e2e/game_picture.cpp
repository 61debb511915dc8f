#include "game_picture.h"

#include <algorithm>
#include <vector>

#include "board/board.h"
#include "screen_reading.h"

namespace {

// Darker than any pixel of the themes' floors: the black around the picture
// and the game's strip, its cursor's and selection box's black lines.
bool lit(colour c)
{
    const int DARK = 24;
    return std::max({c.r, c.g, c.b}) > DARK;
}

struct row_span {
    int left = -1, right = -1, lit_count = 0;
};

row_span span_of_row(const screen_shot &output, int y)
{
    row_span span;
    for (int x = 0; x < output.width(); x++) {
        if (!lit(output.at(x, y)))
            continue;
        if (span.left < 0)
            span.left = x;
        span.right = x;
        span.lit_count++;
    }
    return span;
}

// A row across the board: wide, and lit but for a cursor's or a box's lines
// (a few cells' worth at most).
bool board_row(const row_span &span)
{
    const int LEAST_WIDTH = 256;
    int width = span.right - span.left + 1;
    return span.left >= 0 && width >= LEAST_WIDTH && span.lit_count * 5 >= width * 4;
}

// The game's strip below its board: dark but for its text, where a desktop's
// own background below a bar would be lit all the way.
bool strip_below(const std::vector<row_span> &spans, int first_row)
{
    const int STRIP_ROWS = 16;
    if (first_row + STRIP_ROWS > (int)spans.size())
        return false;
    for (int y = first_row; y < first_row + STRIP_ROWS; y++)
        if (spans[y].lit_count * 2 > spans[first_row - 1].right - spans[first_row - 1].left + 1)
            return false;
    return true;
}

int median(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

// The longest run of board rows is the board; its sides are where most of
// its rows start and end (a message box's edge or a cursor can shift a few).
picture_place find_game_picture(const screen_shot &output)
{
    int best_top = -1, best_rows = 0, run_top = -1;
    std::vector<row_span> spans(output.height());
    for (int y = 0; y <= output.height(); y++) {
        bool on_board = y < output.height() && board_row(spans[y] = span_of_row(output, y));
        if (on_board && run_top < 0)
            run_top = y;
        if (!on_board && run_top >= 0) {
            if (y - run_top > best_rows) {
                best_rows = y - run_top;
                best_top = run_top;
            }
            run_top = -1;
        }
    }
    picture_place place;
    if (best_rows == 0 || !strip_below(spans, best_top + best_rows))
        return place;
    std::vector<int> lefts, rights;
    for (int y = best_top; y < best_top + best_rows; y++) {
        lefts.push_back(spans[y].left);
        rights.push_back(spans[y].right);
    }
    place.found = true;
    place.left = median(lefts);
    place.top = best_top;
    place.width = median(rights) - place.left + 1;
    place.board_height = best_rows;
    place.scale_x = (double)place.width / BOARD_W;
    place.scale_y = (double)place.board_height / BOARD_H;
    return place;
}

screen_shot game_picture(const screen_shot &output, const picture_place &place)
{
    std::vector<unsigned char> rgba(4 * SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    for (int y = 0; y < SCREEN_HEIGHT && place.found; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            int ox = place.left + (int)((x + 0.5) * place.scale_x);
            int oy = place.top + (int)((y + 0.5) * place.scale_y);
            if (ox < 0 || oy < 0 || ox >= output.width() || oy >= output.height())
                continue;
            colour c = output.at(ox, oy);
            unsigned char *pixel = &rgba[4 * (y * SCREEN_WIDTH + x)];
            pixel[0] = (unsigned char)c.r;
            pixel[1] = (unsigned char)c.g;
            pixel[2] = (unsigned char)c.b;
            pixel[3] = 255;
        }
    return screen_shot(SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, rgba.data());
}
