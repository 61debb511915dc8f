/*
 * Reads a memcheck log line by line, counting invalid accesses and gathering the text of each
 * definite leak until a blank line closes it. A leak is counted only if its stack names one of the
 * given source files with a line number, the names being bare as source_files_under returns them.
 */
#include "memcheck_report.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

std::vector<std::string> source_files_under(const std::string &folder)
{
    // A folder that cannot be opened gives an empty list, with which no leak counts as the game's.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".cpp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether `record` holds a stack frame in one of `files`: "(name.cpp:123)",
// the name whole, not the tail of another.
static bool has_frame_in(const std::string &record, const std::vector<std::string> &files)
{
    for (const std::string &name : files) {
        // The opening bracket stops swap.cpp from matching inside (myswap.cpp:12).
        const std::string opening = "(" + name + ":";
        for (size_t at = record.find(opening); at != std::string::npos; at = record.find(opening, at + 1)) {
            size_t digits = at + opening.size(), end = digits;
            while (end < record.size() && std::isdigit(static_cast<unsigned char>(record[end])))
                end++;
            if (end > digits && end < record.size() && record[end] == ')')
                return true;
        }
    }
    return false;
}

memcheck_report::memcheck_report(const std::string &log, const std::vector<std::string> &game_files)
{
    std::istringstream lines(log);
    std::string line, record;
    bool in_leak = false;
    auto end_record = [&] {
        if (in_leak && has_frame_in(record, game_files)) {
            game_leaks++;
            leak_records += record + "\n";
        }
        in_leak = false;
        record.clear();
    };
    while (std::getline(lines, line)) {
        // Drops the ==123== prefix up to the first space. With no space, find's npos + 1 wraps to
        // 0 and the whole line stays.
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
    // The log may end without a blank line, so the last record is closed here.
    end_record();
}
