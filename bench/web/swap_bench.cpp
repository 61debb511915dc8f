// A player's neighbour swap in the browser, against the pauses it makes: the
// measure bench/screen/screen_bench.cpp makes on Linux, here with the
// browser's platform, whose rests hand control back to the page (ASYNCIFY)
// and whose screen reaches the canvas at the next animation frame. The
// page's driver (web_bench.cpp) reads the answer from window.velkorSwapBench.
#include <algorithm>
#include <allegro.h>
#include <cstdio>
#include <cstdlib>
#include <emscripten.h>
#include <vector>

#include "board/board.h"
#include "board/mapgen.h"
#include "gfx/present.h"
#include "gfx/render.h"
#include "gfx/tileset.h"
#include "motion/motion.h"
#include "neighbour_swap.h"

// As on Linux: 20 swaps a run, five runs, the median run's time per swap.
const int SWAPS_PER_RUN = 20;
const int RUNS = 5;

// The answer for the driver, or why there is none.
EM_JS(void, page_report, (double median_ms, double pauses_ms, const double *runs, int run_count), {
    var list = [];
    for (var i = 0; i < run_count; i++)
        list.push(HEAPF64[(runs >> 3) + i]);
    window.velkorSwapBench = { median_ms: median_ms, pauses_ms: pauses_ms, runs_ms: list };
    console.log('swap bench: ' + median_ms.toFixed(2) + ' ms a swap against ' + pauses_ms + ' ms of pauses');
});

EM_JS(void, page_report_failure, (const char *why), {
    window.velkorSwapBench = { failure: UTF8ToString(why) };
    console.error('swap bench: ' + UTF8ToString(why));
});

// The library started as the game starts it, on a 1024x768x16 screen, with
// the game's cursor, back buffer and the earth theme. Null, or what failed.
static const char *start_like_the_game()
{
    if (allegro_init() != 0 || install_timer() != 0 || install_keyboard() != 0)
        return "cannot start the library";
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT, 1024, 768, 0, 0) != 0)
        return "cannot set 1024x768x16";
    if (install_mouse() < 0)
        return "cannot use the mouse";
    show_mouse(nullptr);
    if (!create_lasting_bitmaps())
        return "out of memory";
    theme = 2;
    return read_tile_set();
}

// The mean time of one swap over a run, in ms.
static double one_run()
{
    double start = emscripten_get_now();
    for (int swap = 0; swap < SWAPS_PER_RUN; swap++)
        swap_neighbours();
    return (emscripten_get_now() - start) / SWAPS_PER_RUN;
}

int main()
{
    if (const char *failure = start_like_the_game()) {
        page_report_failure(failure);
        return 1;
    }
    set_up_neighbour_swap();
    // One swap first, as a warm-up: the first frames of a page cost more.
    swap_neighbours();
    std::vector<double> runs;
    for (int run = 0; run < RUNS; run++)
        runs.push_back(one_run());
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    page_report(sorted[RUNS / 2], NEIGHBOUR_SWAP_PAUSES_MS, runs.data(), RUNS);
    return 0;
}
END_OF_MAIN()
