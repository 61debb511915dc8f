/*
 * Reads a process's memory use from /proc, and prepares the folders and starter scripts that tests
 * run the game with.
 */
#include "game_in_x.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

long resident_kb(pid_t pid)
{
    const char FIELD[] = "VmRSS:";
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // "VmRSS:   5120 kB" gives 5120: atol skips the blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind(FIELD, 0) == 0)
            return atol(line.c_str() + strlen(FIELD));
    return -1;
}

std::string scratch_folder(const std::string &what)
{
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test->name();
    std::replace(name.begin(), name.end(), '/', '-');  // a parameterised test's name has one
    // The process id keeps test programs running side by side apart.
    fs::path folder = fs::temp_directory_path() / ("velkor-robust-" + what + "-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

std::string starter_script(const std::string &folder, const std::string &command)
{
    std::string path = folder + "/start-velkor";
    // With exec the command keeps the script's process id. The temporary stream closes the file
    // before chmod.
    std::ofstream(path) << "#!/bin/sh\nexec " << command << "\n";
    chmod(path.c_str(), 0755);
    return path;
}
