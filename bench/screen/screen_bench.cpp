// What the player sees take time, on a real screen: a swap of two neighbours
// and the scramble of a new map, drawn through the X server. Run it under a
// display (Xvfb will do); it needs the theme folders in its working directory.
#include <allegro.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

#include "board/board.h"
#include "board/mapgen.h"
#include "gfx/present.h"
#include "gfx/render.h"
#include "gfx/tileset.h"
#include "motion/motion.h"
#include "neighbour_swap.h"

// Two neighbouring pieces swapped by the player: two 65-point slides at pace 1,
// 21 and 22 pauses of 1 ms (43 ms of pauses in all).
static void player_neighbour_swap(benchmark::State &state)
{
    set_up_neighbour_swap();
    for (auto _ : state)
        swap_neighbours();
    state.counters["pauses_ms"] = NEIGHBOUR_SWAP_PAUSES_MS;
}
BENCHMARK(player_neighbour_swap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One 65-point slide alone, against its 21 pauses.
static void player_single_slide(benchmark::State &state)
{
    draw_board();
    for (auto _ : state) {
        anim_step_count = 0;
        anim_pace = 1;
        do_line(back_buffer, 0, 0, 64, 0, TILE_CROSS, slide_step);
    }
    state.counters["pauses_ms"] = 21;
}
BENCHMARK(player_single_slide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The scramble of a new map at a level, over a run of seeds.
static void scramble_at_level(benchmark::State &state)
{
    int level = (int)state.range(0);
    unsigned seed = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        srand(seed++);
        generate_map();
        state.ResumeTiming();
        scramble_for_level(level);
    }
}
BENCHMARK(scramble_at_level)->Arg(0)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (allegro_init() != 0 || install_timer() != 0 || install_keyboard() != 0) {
        fprintf(stderr, "screen_bench: cannot start the library: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT, 1024, 768, 0, 0) != 0) {
        fprintf(stderr, "screen_bench: cannot set 1024x768x16: %s\n", allegro_error);
        return 1;
    }
    install_mouse();
    show_mouse(nullptr);
    if (!create_lasting_bitmaps()) {
        fprintf(stderr, "screen_bench: out of memory\n");
        return 1;
    }
    theme = 2;
    if (const char *failure = read_tile_set()) {
        fprintf(stderr, "screen_bench: %s\n", failure);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    release_tile_set();
    release_lasting_bitmaps();
    allegro_exit();
    return 0;
}
END_OF_MAIN()
