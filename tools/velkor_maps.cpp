// velkor-maps: the map lab. Prints the map the game builds for a given clock
// reading, draws it, or generates many maps and reports on them. It runs the
// game's own generation code, with no display and no pictures.
//
//   velkor-maps SEED           11 lines of 16 tile codes, row 0 first, then "generator X Y"
//   velkor-maps SEED --level L that map, the swaps with which the game scrambles it at
//                              level L ("swap SX SY TX TY"), the scrambled board and
//                              "next-theme N", the theme the game draws for its next map
//   velkor-maps --pretty SEED  the same map drawn with box-drawing characters
//   velkor-maps --stats N      statistics and invariants over seeds 0..N-1 (exit 1 if one fails)
//   velkor-maps --draw THEME FILE [--help-mode] < BOARD
//                              the frame the game shows for a board read in the form the
//                              first command prints, in theme THEME (cpu, dino or earth),
//                              with the pointer on cell (3, 3), written to FILE as a BMP;
//                              run in a folder that holds the theme folders
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <allegro.h>

#include "board/board.h"
#include "board/mapgen.h"
#include "board/shape.h"
#include "gfx/present.h"
#include "gfx/render.h"
#include "gfx/tileset.h"
#include "headless/headless.h"
#include "motion/motion.h"
#include "power/power.h"

static const int EXIT_USAGE = 2;

static int usage()
{
    fprintf(stderr, "usage: velkor-maps SEED [--level L] | velkor-maps --pretty SEED | velkor-maps --stats N"
                    " | velkor-maps --draw THEME FILE [--help-mode] < BOARD\n");
    return EXIT_USAGE;
}

// A whole decimal number from min to max, nothing else; returns 0 on anything malformed.
static int parse_number(const char *text, unsigned long min, unsigned long max, unsigned long *value)
{
    if (text[0] < '0' || text[0] > '9')
        return 0;
    char *end;
    errno = 0;
    unsigned long number = strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || number < min || number > max)
        return 0;
    *value = number;
    return 1;
}

// The map new_map builds when the clock reads `seed`, without its picture load.
static void build_map(unsigned seed)
{
    srand(seed);
    generate_map();
}

// ---- printing ---------------------------------------------------------------

static void print_codes()
{
    for (int y = 0; y < BOARD_ROWS; y++)
        for (int x = 0; x < BOARD_COLS; x++)
            printf("%d%c", board[x][y], x == BOARD_COLS - 1 ? '\n' : ' ');
    printf("generator %d %d\n", generator_x, generator_y);
}

// Each cell is followed by a link to its east neighbour, drawn when the two are joined.
static void print_pretty()
{
    for (int y = 0; y < BOARD_ROWS; y++) {
        for (int x = 0; x < BOARD_COLS; x++) {
            fputs(tile_glyph(board[x][y]), stdout);
            if (x < BOARD_COLS - 1)
                fputs(opens_east(board[x][y]) && opens_west(board[x + 1][y]) ? "\u2500" : " ", stdout);
        }
        putchar('\n');
    }
    printf("generator %d %d\n", generator_x, generator_y);
}

// ---- invariants -------------------------------------------------------------

// The map now on the board, built from `seed`: the first rule it breaks, the
// rules of every finished map and building the same map again from its seed,
// or null.
static const char *seed_map_flaw(unsigned seed)
{
    if (const char *flaw = map_flaw())
        return flaw;
    static int built[BOARD_COLS][BOARD_ROWS];
    memcpy(built, board, sizeof board);
    build_map(seed);
    if (memcmp(built, board, sizeof board) != 0)
        return "the same seed gives another map";
    return nullptr;
}

// ---- scramble ---------------------------------------------------------------


static void print_swap(int sx, int sy, int tx, int ty)
{
    printf("swap %d %d %d %d\n", sx, sy, tx, ty);
}

// The map checks need no library, but the scramble draws and redraws as it
// goes, so it gets the library with a memory screen, the game's lasting
// bitmaps and plain pictures in place of a theme's: what it draws does not
// matter, only the swaps it makes.
static int start_headless_library()
{
    if (!start_library_without_display())
        return 0;
    use_memory_screen(GAME_SCREEN_W, GAME_SCREEN_H);
    reset_headless_game();
    return create_memory_game_bitmaps();
}

// Everything goes before the library's own shutdown runs at exit.
static void stop_headless_library()
{
    destroy_memory_game_bitmaps();
    drop_memory_screen();
}

// What the game's new-map step does once the clock reads `seed` at `map_level`,
// with no key held: the map, its scramble, then the draw of the next theme,
// all from the one sequence of draws that the seeding starts.
static int run_scramble(unsigned seed, int map_level)
{
    if (!start_headless_library()) {
        fprintf(stderr, "velkor-maps: cannot start the library without a display\n");
        stop_headless_library();
        return 1;
    }
    build_map(seed);
    print_codes();
    printf("\n");
    on_scramble_swap = print_swap;
    scramble_for_level(map_level);
    on_scramble_swap = nullptr;
    printf("\n");
    print_codes();
    printf("next-theme %d\n", draw_next_theme());
    stop_headless_library();
    return 0;
}

// ---- drawing ----------------------------------------------------------------

// A board as print_codes prints it: 11 lines of 16 tile codes, then
// "generator X Y". Returns 0 on anything else.
static int read_codes(FILE *in)
{
    for (int y = 0; y < BOARD_ROWS; y++)
        for (int x = 0; x < BOARD_COLS; x++)
            if (fscanf(in, "%d", &board[x][y]) != 1 || board[x][y] < 0 || board[x][y] >= TILE_CODES)
                return 0;
    return fscanf(in, " generator %d %d", &generator_x, &generator_y) == 2;
}

static int theme_named(const char *name)
{
    for (int t = 0; t < THEME_COUNT; t++)
        if (strcmp(name, THEME_FOLDERS[t]) == 0)
            return t;
    return -1;
}

// The frame as a pass of the game makes it for a redraw: the check (its
// help-mode marks land on the screen and are covered again), the board and
// its status lines into the back buffer, the cursor laid over it on the
// screen. Level and moves stay at a new game's.
static int draw_frame(int theme_number, const char *file, int help)
{
    if (!start_library_without_display()) {
        fprintf(stderr, "velkor-maps: cannot start the library without a display\n");
        return 1;
    }
    use_memory_screen(GAME_SCREEN_W, GAME_SCREEN_H);
    reset_headless_game();
    int status = 1;
    if (!read_codes(stdin)) {
        fprintf(stderr, "velkor-maps: the board must be 11 lines of 16 tile codes and \"generator X Y\"\n");
    } else if (!create_memory_game_bitmaps()) {
        fprintf(stderr, "velkor-maps: out of memory\n");
    } else {
        theme = theme_number;
        if (const char *failure = read_tile_set()) {
            fprintf(stderr, "velkor-maps: %s\n", failure);
        } else {
            help_mode = help;
            check_network();
            draw_board();
            mouse_x = 3 * CELL_SIZE + CELL_SIZE / 2;
            mouse_y = 3 * CELL_SIZE + CELL_SIZE / 2;
            present_frame();
            status = save_bitmap(file, screen, nullptr) == 0 ? 0 : 1;
            if (status != 0)
                fprintf(stderr, "velkor-maps: cannot write %s\n", file);
        }
    }
    stop_headless_library();
    return status;
}

// ---- statistics -------------------------------------------------------------

struct tally {
    double sum;
    long min, max;
    long count;
};

static void add(tally &t, long value)
{
    if (t.count == 0 || value < t.min)
        t.min = value;
    if (t.count == 0 || value > t.max)
        t.max = value;
    t.sum += value;
    t.count++;
}

static void print_tally(const char *what, const tally &t)
{
    printf("  %-22s mean %7.2f   range %ld..%ld\n", what, t.sum / t.count, t.min, t.max);
}

enum { STRAIGHT, CORNER, THREE_WAY, FOUR_WAY, KINDS };
static const char *const KIND_NAMES[KINDS] = {"straight pieces", "corners", "three-way pieces", "four-way pieces"};

static int kind_of(int code)
{
    if (code <= TILE_STRAIGHT_NS)
        return STRAIGHT;
    if (code <= TILE_CORNER_SE)
        return CORNER;
    if (code <= TILE_TEE_NSW)
        return THREE_WAY;
    return FOUR_WAY;
}

static int filled(int x, int y)
{
    return x < BOARD_COLS && y < BOARD_ROWS && board[x][y] != TILE_EMPTY;
}

// Every side-by-side pair of non-empty cells is joined on a finished map, and
// the map is one network, so it holds a closed loop exactly when it has at
// least as many joins as cells.
static int has_closed_loop()
{
    int cells = 0, joins = 0;
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            if (board[x][y] != TILE_EMPTY) {
                cells++;
                joins += filled(x + 1, y) + filled(x, y + 1);
            }
    return joins >= cells;
}

struct map_stats {
    tally nanoseconds, path_cells, kinds[KINDS], repetitions;
    long repetition_maps[8];
    long maps_with_loops;
    long failed;
    unsigned first_failed_seed;
    const char *first_flaw;
};

static void count_pieces(map_stats &stats)
{
    int path_cells = 0, kinds[KINDS] = {};
    for (int x = 0; x < BOARD_COLS; x++)
        for (int y = 0; y < BOARD_ROWS; y++)
            if (board[x][y] != TILE_EMPTY && !is_fixed_tile(board[x][y])) {
                path_cells++;
                kinds[kind_of(board[x][y])]++;
            }
    add(stats.path_cells, path_cells);
    for (int k = 0; k < KINDS; k++)
        add(stats.kinds[k], kinds[k]);
}

static void study_map(map_stats &stats, unsigned seed)
{
    using clock = std::chrono::steady_clock;
    clock::time_point start = clock::now();
    srand(seed);
    generate_raw_map();
    int repetitions = shape_network_counted();
    clock::time_point end = clock::now();
    add(stats.nanoseconds, std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    add(stats.repetitions, repetitions);
    stats.repetition_maps[repetitions < 7 ? repetitions : 7]++;
    count_pieces(stats);
    stats.maps_with_loops += has_closed_loop();
    const char *flaw = seed_map_flaw(seed);
    if (flaw && stats.failed++ == 0) {
        stats.first_failed_seed = seed;
        stats.first_flaw = flaw;
    }
}

static void print_stats(const map_stats &stats, unsigned long maps)
{
    printf("maps: seeds 0..%lu (%lu maps)\n", maps - 1, maps);
    const tally &t = stats.nanoseconds;
    printf("time per map (generation and shaping, no pictures): mean %.2f us, range %.2f..%.2f us\n",
           t.sum / t.count / 1000.0, t.min / 1000.0, t.max / 1000.0);
    printf("per map:\n");
    print_tally("path cells", stats.path_cells);
    for (int k = 0; k < KINDS; k++)
        print_tally(KIND_NAMES[k], stats.kinds[k]);
    printf("maps with closed loops: %ld (%.1f%%)\n", stats.maps_with_loops, 100.0 * stats.maps_with_loops / maps);
    printf("shaping repetitions: mean %.3f, range %ld..%ld;", stats.repetitions.sum / stats.repetitions.count,
           stats.repetitions.min, stats.repetitions.max);
    for (int r = 1; r < 8; r++)
        if (stats.repetition_maps[r])
            printf(" %s%d: %ld maps", r == 7 ? ">=" : "", r, stats.repetition_maps[r]);
    printf("\n");
    if (stats.failed == 0)
        printf("invariants: all %lu maps passed\n", maps);
    else
        printf("invariants: %ld of %lu maps FAILED; first: seed %u: %s\n", stats.failed, maps,
               stats.first_failed_seed, stats.first_flaw);
}

static int run_stats(unsigned long maps)
{
    static map_stats stats;
    for (unsigned long seed = 0; seed < maps; seed++)
        study_map(stats, (unsigned)seed);
    print_stats(stats, maps);
    return stats.failed == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    unsigned long number;
    if (argc == 2 && parse_number(argv[1], 0, UINT_MAX, &number)) {
        build_map((unsigned)number);
        print_codes();
        return 0;
    }
    unsigned long map_level;
    if (argc == 4 && parse_number(argv[1], 0, UINT_MAX, &number) && strcmp(argv[2], "--level") == 0 &&
        parse_number(argv[3], 0, MAX_LEVEL, &map_level))
        return run_scramble((unsigned)number, (int)map_level);
    if (argc == 3 && strcmp(argv[1], "--pretty") == 0 && parse_number(argv[2], 0, UINT_MAX, &number)) {
        build_map((unsigned)number);
        print_pretty();
        return 0;
    }
    // Seeds run from 0 to N-1, and each must fit the unsigned seed of srand.
    if (argc == 3 && strcmp(argv[1], "--stats") == 0 && parse_number(argv[2], 1, UINT_MAX, &number))
        return run_stats(number);
    if ((argc == 4 || (argc == 5 && strcmp(argv[4], "--help-mode") == 0)) && strcmp(argv[1], "--draw") == 0 &&
        theme_named(argv[2]) >= 0)
        return draw_frame(theme_named(argv[2]), argv[3], argc == 5);
    return usage();
}
