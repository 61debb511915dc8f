#include "game_picture.h"

#include <algorithm>
#include <cstdlib>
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

// A row across the board: wide, and lit for the most part. The black
// outlines of a pipe that runs along the row, a cursor's or a box's lines
// darken part of it; a row along a long pipe's outline can still fall
// short, which the run of rows bridges (board_rows).
bool board_row(const row_span &span)
{
    const int LEAST_WIDTH = 256;
    int width = span.right - span.left + 1;
    return span.left >= 0 && width >= LEAST_WIDTH && span.lit_count * 2 >= width;
}

// Which rows are the board's: board rows, and the few rows between two of
// them that line up, where an outline ran across most of a row.
std::vector<bool> board_rows(const std::vector<row_span> &spans)
{
    const int MOST_GAP = 6, SIDE_SLACK = 2;
    std::vector<bool> on_board(spans.size());
    for (size_t y = 0; y < spans.size(); y++)
        on_board[y] = board_row(spans[y]);
    for (size_t y = 1; y < spans.size(); y++) {
        if (on_board[y] || !on_board[y - 1])
            continue;
        size_t next = y;
        while (next < spans.size() && next - y <= MOST_GAP && !on_board[next])
            next++;
        bool lined_up = next < spans.size() && on_board[next] &&
                        std::abs(spans[next].left - spans[y - 1].left) <= SIDE_SLACK &&
                        std::abs(spans[next].right - spans[y - 1].right) <= SIDE_SLACK;
        for (size_t gap = y; lined_up && gap < next; gap++)
            on_board[gap] = true;
    }
    return on_board;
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
    std::vector<row_span> spans(output.height());
    for (int y = 0; y < output.height(); y++)
        spans[y] = span_of_row(output, y);
    std::vector<bool> on_board = board_rows(spans);
    int best_top = -1, best_rows = 0, run_top = -1;
    for (int y = 0; y <= output.height(); y++) {
        bool board = y < output.height() && on_board[y];
        if (board && run_top < 0)
            run_top = y;
        if (!board && run_top >= 0) {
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
    return resampled(SCREEN_WIDTH, SCREEN_HEIGHT, [&](int x, int y, colour &c) {
        int ox = place.left + (int)((x + 0.5) * place.scale_x);
        int oy = place.top + (int)((y + 0.5) * place.scale_y);
        if (!place.found || ox < 0 || oy < 0 || ox >= output.width() || oy >= output.height())
            return false;
        c = output.at(ox, oy);
        return true;
    });
}
