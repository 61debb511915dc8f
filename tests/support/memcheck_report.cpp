#include "memcheck_report.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

std::vector<std::string> source_files_under(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".cpp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A frame of a valgrind stack in one of `files`: "(name.cpp:123)".
static std::regex frame_in(const std::vector<std::string> &files)
{
    std::string alternatives;
    for (const std::string &name : files) {
        if (!alternatives.empty())
            alternatives += "|";
        for (char c : name)
            alternatives += std::isalnum((unsigned char)c) || c == '_' || c == '-' ? std::string(1, c)
                                                                                    : std::string("\\") + c;
    }
    return std::regex("\\((" + alternatives + "):\\d+\\)");
}

memcheck_report::memcheck_report(const std::string &log, const std::vector<std::string> &game_files)
{
    std::istringstream lines(log);
    std::string line, record;
    bool in_leak = false;
    const std::regex game_frame = frame_in(game_files);
    auto end_record = [&] {
        if (in_leak && std::regex_search(record, game_frame)) {
            game_leaks++;
            leak_records += record + "\n";
        }
        in_leak = false;
        record.clear();
    };
    while (std::getline(lines, line)) {
        std::string text = line.substr(std::min(line.find(' ') + 1, line.size()));
        text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
        if (text.empty())
            end_record();
        invalid_reads += text.rfind("Invalid read", 0) == 0;
        invalid_writes += text.rfind("Invalid write", 0) == 0;
        if (text.find("are definitely lost") != std::string::npos)
            in_leak = true;
        if (in_leak)
            record += line + "\n";
        if (text.rfind("definitely lost:", 0) == 0 || text.rfind("ERROR SUMMARY:", 0) == 0)
            summary += text + "\n";
    }
    end_record();
}
