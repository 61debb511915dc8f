#include "renderer_cpu.h"

#include "read_file.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct process_entry {
    pid_t parent;
    long ticks;
    bool renderer;
};

// A renderer of pages. Chromium rewrites its processes' titles, so the
// arguments may be apart by spaces rather than nulls: the type is matched up
// to either. The browser's own interface has a renderer too
// (--top-chrome-webui), which works on its own account and is no page's.
static bool is_chromium_renderer(const std::string &cmdline)
{
    const std::string flag = "--type=renderer";
    size_t at = cmdline.find(flag);
    if (at == std::string::npos || cmdline.find("--top-chrome-webui") != std::string::npos)
        return false;
    size_t after = at + flag.size();
    return after == cmdline.size() || cmdline[after] == '\0' || cmdline[after] == ' ';
}

// The words of a command line, kept apart by nulls, or by spaces where a
// process rewrote its title (Firefox's processes from its fork server do).
static std::vector<std::string> words(std::string cmdline)
{
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    std::vector<std::string> all;
    std::istringstream parts(cmdline);
    for (std::string word; parts >> word;)
        all.push_back(word);
    return all;
}

// WebKit runs each page's web content in a WebKitWebProcess; Firefox runs
// web content in "-contentproc" processes whose last word is their kind,
// "tab" (the others are its sockets, decoders and fork server).
static bool is_page_renderer(const std::string &cmdline, web_engine engine)
{
    if (engine == CHROMIUM)
        return is_chromium_renderer(cmdline);
    std::vector<std::string> all = words(cmdline);
    if (all.empty())
        return false;
    if (engine == WEBKIT)
        return all[0].size() >= 16 && all[0].compare(all[0].size() - 16, 16, "WebKitWebProcess") == 0;
    return all.size() > 2 && all[1] == "-contentproc" && all.back() == "tab";
}

// /proc/PID/stat after the name: state, ppid, ... utime and stime (fields 14, 15).
static bool read_entry(pid_t pid, web_engine engine, process_entry &entry)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return false;
    std::istringstream fields(stat.substr(name_end + 2));
    std::vector<std::string> values;
    for (std::string field; values.size() < 13 && fields >> field;)
        values.push_back(field);
    if (values.size() < 13)
        return false;
    entry.parent = (pid_t)atoi(values[1].c_str());
    entry.ticks = atol(values[11].c_str()) + atol(values[12].c_str());
    entry.renderer = is_page_renderer(read_file("/proc/" + std::to_string(pid) + "/cmdline"), engine);
    return true;
}

static std::map<pid_t, process_entry> every_process(web_engine engine)
{
    std::map<pid_t, process_entry> all;
    DIR *proc = opendir("/proc");
    while (dirent *item = proc ? readdir(proc) : nullptr) {
        pid_t pid = atoi(item->d_name);
        process_entry entry;
        if (pid > 0 && read_entry(pid, engine, entry))
            all[pid] = entry;
    }
    if (proc)
        closedir(proc);
    return all;
}

static bool descends_from(const std::map<pid_t, process_entry> &all, pid_t pid, pid_t ancestor)
{
    for (int depth = 0; depth < 32 && pid > 1; depth++) {
        if (pid == ancestor)
            return true;
        auto found = all.find(pid);
        if (found == all.end())
            return false;
        pid = found->second.parent;
    }
    return false;
}

std::map<pid_t, long> renderer_ticks(pid_t browser, web_engine engine)
{
    std::map<pid_t, process_entry> all = every_process(engine);
    std::map<pid_t, long> ticks;
    for (const auto &[pid, entry] : all)
        if (entry.renderer && descends_from(all, pid, browser))
            ticks[pid] = entry.ticks;
    return ticks;
}

double core_share(const std::map<pid_t, long> &before, const std::map<pid_t, long> &after, double seconds)
{
    long used = 0;
    for (const auto &[pid, ticks] : after) {
        auto earlier = before.find(pid);
        if (earlier != before.end())
            used += ticks - earlier->second;
    }
    return used / (double)sysconf(_SC_CLK_TCK) / seconds;
}
