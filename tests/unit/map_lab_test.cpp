// The map lab, velkor-maps, run as the maintainers run it: its printed map is
// the one the game's generation builds from the same seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "board/board.h"
#include "board/mapgen.h"
#include "headless.h"

struct run_result {
    int status;
    std::string out;
};

// Runs the map lab with these shell-quoted arguments; stderr is folded into out.
static run_result run_map_lab(const std::string &arguments)
{
    std::string command = std::string("'") + VELKOR_MAPS_BINARY + "' " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {-1, ""};
    std::string out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

static std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(MapLab, PrintsTheMapTheGameBuildsFromTheSeed)
{
    for (unsigned seed : {0u, 1u, 1700000000u, 4294967295u}) {
        SCOPED_TRACE(seed);
        run_result run = run_map_lab(std::to_string(seed));
        ASSERT_EQ(run.status, 0) << run.out;
        headless_reset_game_state();
        srand(seed);
        generate_map();
        std::vector<std::string> lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 12u) << run.out;
        for (int y = 0; y < BOARD_ROWS; y++) {
            std::string expected;
            for (int x = 0; x < BOARD_COLS; x++)
                expected += std::to_string(board[x][y]) + (x < BOARD_COLS - 1 ? " " : "");
            EXPECT_EQ(lines[y], expected) << "row " << y;
        }
        EXPECT_EQ(lines[11], "generator " + std::to_string(generator_x) + " " + std::to_string(generator_y));
    }
}

TEST(MapLab, PrettyDrawsTheSameMap)
{
    run_result run = run_map_lab("--pretty 42");
    ASSERT_EQ(run.status, 0) << run.out;
    headless_reset_game_state();
    srand(42);
    generate_map();
    std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 12u) << run.out;
    EXPECT_EQ(lines[11], "generator " + std::to_string(generator_x) + " " + std::to_string(generator_y));
    // The generator and the nodes are drawn as letters where the board holds them.
    for (int y = 0; y < BOARD_ROWS; y++) {
        std::string fixed_cells, expected;
        for (char c : lines[y])
            if (c == 'G' || c == 'o')
                fixed_cells += c;
        for (int x = 0; x < BOARD_COLS; x++)
            if (is_fixed_tile(board[x][y]))
                expected += board[x][y] == TILE_GENERATOR ? 'G' : 'o';
        EXPECT_EQ(fixed_cells, expected) << "row " << y << ": " << lines[y];
    }
}

TEST(MapLab, StatsReportEveryMapPassing)
{
    run_result run = run_map_lab("--stats 300");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("invariants: all 300 maps passed"), std::string::npos) << run.out;
    for (const char *topic : {"time per map", "path cells", "straight pieces", "corners", "three-way pieces",
                              "four-way pieces", "closed loops", "shaping repetitions"})
        EXPECT_NE(run.out.find(topic), std::string::npos) << topic;
}

TEST(MapLab, MalformedArgumentsGetTheUsageLineAndStatusTwo)
{
    for (const char *arguments : {"", "abc", "-1", "+3", "12x", "' 12'", "4294967296", "--pretty", "--pretty x",
                                  "--stats", "--stats 0", "--stats -4", "--bogus 3", "1 2", "--pretty 1 2"}) {
        SCOPED_TRACE(arguments);
        run_result run = run_map_lab(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out.rfind("usage: velkor-maps", 0), 0u) << run.out;
        EXPECT_EQ(lines_of(run.out).size(), 1u) << run.out;
    }
}
