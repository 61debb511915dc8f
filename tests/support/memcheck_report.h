// Valgrind memcheck's log, read for what the long play under valgrind judges.
#pragma once

#include <string>
#include <vector>

// The names of the .cpp files below `folder` (board.cpp, swap.cpp, ...) as
// the tree holds them when asked: a file added later is one of them too.
std::vector<std::string> source_files_under(const std::string &folder);

// Valgrind's report: every invalid access, and the definite leaks whose
// allocation passes through the game's own code (a frame with one of its
// source files, `game_files`, and a line).
struct memcheck_report {
    int invalid_reads = 0, invalid_writes = 0, game_leaks = 0;
    std::string leak_records, summary;

    memcheck_report(const std::string &log, const std::vector<std::string> &game_files);
};
