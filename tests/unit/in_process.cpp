/*
 * Lets tests play the game in their own process: text rows become board cells and back, and pauses
 * are logged instead of waited out. Both text directions share one glyph reader, so they count
 * columns alike. The fixture prepares state, bitmaps, input and the timer record before each test
 * and undoes them after it, while the environment starts the library before the first.
 */
#include "in_process.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "board/board.h"
#include "headless/headless.h"

colour pixel_colour(BITMAP *bmp, int x, int y)
{
    int c = getpixel(bmp, x, y);
    return {getr16(c), getg16(c), getb16(c)};
}

bool same_colour(BITMAP *bmp, int x, int y, int r, int g, int b)
{
    return getpixel(bmp, x, y) == makecol(r, g, b);
}

bool bitmaps_equal(BITMAP *a, BITMAP *b)
{
    if (a->w != b->w || a->h != b->h)
        return false;
    for (int y = 0; y < a->h; y++)
        if (memcmp(a->line[y], b->line[y], a->w * 2) != 0)
            return false;
    return true;
}

// Moves i on by bytes, not columns: in "G┼" the second glyph starts at byte 1 and, being three
// bytes long in UTF-8, leaves i at 4.
static int code_at(const std::string &row, size_t &i)
{
    if (row[i] == '#') {
        i++;
        return TILE_STRAIGHT_EW;
    }
    for (int code = 0; code < TILE_CODES; code++)
        if (row.compare(i, strlen(TILE_GLYPHS[code]), TILE_GLYPHS[code]) == 0) {
            i += strlen(TILE_GLYPHS[code]);
            return code;
        }
    ADD_FAILURE() << "unknown glyph in fixture row " << row;
    // Ends the row, so the callers' loops stop instead of meeting the same glyph forever.
    i = row.size();
    return TILE_EMPTY;
}

void load_board(const std::vector<std::string> &rows)
{
    reset_headless_game();
    for (size_t y = 0; y < rows.size(); y++) {
        size_t i = 0;
        for (int x = 0; i < rows[y].size(); x++) {
            board[x][y] = code_at(rows[y], i);
            if (board[x][y] == TILE_GENERATOR) {
                generator_x = x;
                generator_y = y;
            }
        }
    }
}

std::vector<std::string> top_left_rows(const std::vector<std::string> &like)
{
    std::vector<std::string> rows;
    for (size_t y = 0; y < like.size(); y++) {
        // The walk over `like` only counts columns; the text comes from the board, so a "#" in
        // `like` comes back as the glyph of the code held there.
        size_t i = 0, columns = 0;
        while (i < like[y].size()) {
            code_at(like[y], i);
            columns++;
        }
        std::string row;
        for (size_t x = 0; x < columns; x++)
            row += TILE_GLYPHS[board[x][y]];
        rows.push_back(row);
    }
    return rows;
}

std::vector<int> draws_of(unsigned seed, int count)
{
    srand(seed);
    std::vector<int> draws;
    for (int i = 0; i < count; i++)
        draws.push_back(rand());
    return draws;
}

std::vector<unsigned> recorded_pauses;
static void (*pause_hook)() = nullptr;
static TIMER_DRIVER recording_timer;
static TIMER_DRIVER *real_timer = nullptr;

static void record_pause(unsigned int ms, void (*)(void))
{
    recorded_pauses.push_back(ms);
    // The hook runs after the pause is noted, so at the first pause it sees a size of 1.
    if (pause_hook)
        pause_hook();
}

void record_pauses(void (*hook)())
{
    recorded_pauses.clear();
    pause_hook = hook;
    recording_timer.rest = record_pause;
    // A second call while recording must not save the recorder as the real timer, or stopping
    // would leave it in place.
    if (timer_driver != &recording_timer)
        real_timer = timer_driver;
    timer_driver = &recording_timer;
}

void stop_recording_pauses()
{
    if (timer_driver == &recording_timer)
        timer_driver = real_timer;
    pause_hook = nullptr;
}

static void let_go_of_all_input()
{
    memset((void *)key, 0, KEY_MAX);
    mouse_b = mouse_x = mouse_y = 0;
}

void HeadlessGame::SetUp()
{
    reset_headless_game();
    ASSERT_EQ(create_memory_game_bitmaps(), 1);
    let_go_of_all_input();
    record_pauses();
}

void HeadlessGame::TearDown()
{
    stop_recording_pauses();
    let_go_of_all_input();
    destroy_memory_game_bitmaps();
    reset_headless_game();
}

void HeadlessGame::set_board(const std::vector<std::string> &rows)
{
    // load_board resets the game, so the tile set has to be made after it.
    load_board(rows);
    make_plain_tile_set();
}

namespace {

class HeadlessAllegro : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(start_library_without_display(), 1);
        use_memory_screen(1024, 768);
        // Theme folders are opened relative to the working directory, as in the game.
        ASSERT_EQ(chdir(VELKOR_ASSETS_DIR), 0);
    }

    void TearDown() override
    {
        reset_headless_game();
        drop_memory_screen();
    }
};

// Registered while statics are initialised, before the tests run; googletest owns the object and
// deletes it.
const auto *environment = ::testing::AddGlobalTestEnvironment(new HeadlessAllegro);

}  // namespace
