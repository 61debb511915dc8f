// Benchmarks of map generation, shaping and the connectivity check, all run
// without pictures or a display. Each benchmark cycles through many seeds so
// that its figure is an average over maps, not one lucky board.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "board/mapgen.h"
#include "board/shape.h"
#include "power/power.h"

static const unsigned SEEDS = 1024;

struct board_snapshot {
    int cells[BOARD_COLS][BOARD_ROWS];
    int generator_x, generator_y;
};

static board_snapshot take_snapshot()
{
    board_snapshot snapshot;
    memcpy(snapshot.cells, board, sizeof board);
    snapshot.generator_x = generator_x;
    snapshot.generator_y = generator_y;
    return snapshot;
}

static void restore(const board_snapshot &snapshot)
{
    memcpy(board, snapshot.cells, sizeof board);
    generator_x = snapshot.generator_x;
    generator_y = snapshot.generator_y;
}

// One whole map as new_map builds it after its picture load: seeding, placing,
// carving, thinning and shaping.
static void BM_GenerateMap(benchmark::State &state)
{
    unsigned seed = 0;
    for (auto _ : state) {
        srand(seed++ % SEEDS);
        generate_map();
        benchmark::DoNotOptimize(board);
    }
}
BENCHMARK(BM_GenerateMap);

static std::vector<board_snapshot> raw_maps()
{
    std::vector<board_snapshot> maps;
    for (unsigned seed = 0; seed < SEEDS; seed++) {
        srand(seed);
        generate_raw_map();
        maps.push_back(take_snapshot());
    }
    return maps;
}

// The copy that puts a snapshot back on the board, measured alone so that it
// can be taken off the two benchmarks below, which each include one.
static void BM_RestoreSnapshot(benchmark::State &state)
{
    std::vector<board_snapshot> maps = raw_maps();
    unsigned i = 0;
    for (auto _ : state) {
        restore(maps[i++ % SEEDS]);
        benchmark::DoNotOptimize(board);
    }
}
BENCHMARK(BM_RestoreSnapshot);

// shape_network on a raw map straight from generation, restored before every run.
static void BM_ShapeNetwork(benchmark::State &state)
{
    std::vector<board_snapshot> maps = raw_maps();
    unsigned i = 0;
    for (auto _ : state) {
        restore(maps[i++ % SEEDS]);
        shape_network();
        benchmark::DoNotOptimize(board);
    }
}
BENCHMARK(BM_ShapeNetwork);

// check_network on solved boards (help mode off, R up: no drawing, no pause).
// The per_reached_cell counter is the time divided by the cells the trace reached.
static void BM_CheckNetwork(benchmark::State &state)
{
    std::vector<board_snapshot> maps;
    std::vector<int> reached;
    for (unsigned seed = 0; seed < SEEDS; seed++) {
        srand(seed);
        generate_map();
        maps.push_back(take_snapshot());
        check_network();
        int cells = 0;
        for (int x = 0; x < BOARD_COLS; x++)
            for (int y = 0; y < BOARD_ROWS; y++)
                cells += powered[x][y];
        reached.push_back(cells);
    }
    help_mode = 0;
    unsigned i = 0;
    long cells = 0, solved = 0;
    for (auto _ : state) {
        unsigned map = i++ % SEEDS;
        restore(maps[map]);
        solved += check_network();
        cells += reached[map];
    }
    if (solved != (long)state.iterations())
        state.SkipWithError("a generated map was not solved");
    state.counters["per_reached_cell"] =
        benchmark::Counter((double)cells, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckNetwork);

BENCHMARK_MAIN();
