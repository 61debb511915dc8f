/*
 * Runs helper programs for the tests and learns which TCP port they listen on. start_child forks
 * and leaves the read end of a pipe in the child_process; port_after reads that pipe for a printed
 * port, while listening_port finds one through /proc from the pid alone. stop_child closes the
 * pipe, ends and reaps the process, and resets both fields, so a second call does nothing.
 */
#include "child_process.h"

#include "child.h"
#include "read_file.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

child_process start_child(const std::vector<std::string> &argv, const std::string &error_log,
                          const std::vector<std::string> &environment, bool output_to_log)
{
    int fds[2];
    // Close-on-exec keeps both ends out of programs executed later; dup2 clears the flag on its
    // copy, so descriptor 1 survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("no pipe: ") + strerror(errno));
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    child_process child;
    child.pid = fork_dying_with_test();
    if (child.pid == 0) {
        int err = open(error_log.empty() ? "/dev/null" : error_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(output_to_log ? err : fds[1], 1);
        dup2(err, 2);
        // putenv keeps the pointer it is given, hence the copy. This runs after the fork, so only
        // the child's environment changes.
        for (const std::string &setting : environment)
            putenv(strdup(setting.c_str()));
        execv(args[0], args.data());
        // _exit skips the exit handlers and buffered output that the fork copied from the test.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see the end of output when the
    // child exits.
    close(fds[1]);
    child.output = fds[0];
    if (child.pid < 0)
        throw std::runtime_error(std::string("cannot fork: ") + strerror(errno));
    return child;
}

int port_after(child_process &child, const std::string &marker, double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string line;
    for (;;) {
        // One deadline covers all lines, so a chatty child cannot extend the wait.
        int left_ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                          .count();
        pollfd ready = {child.output, POLLIN, 0};
        if (left_ms <= 0 || poll(&ready, 1, left_ms) <= 0)
            return -1;
        char c;
        // Single bytes leave whatever follows the matching line in the pipe for a later reader.
        if (read(child.output, &c, 1) != 1)
            return -1;
        if (c != '\n') {
            line += c;
            continue;
        }
        size_t at = line.find(marker);
        if (at != std::string::npos)
            return atoi(line.c_str() + at + marker.size());
        line.clear();
    }
}

void stop_child(child_process &child, double grace_s)
{
    if (child.output >= 0)
        close(child.output);
    child.output = -1;
    // kill with 0 or -1 would signal a whole group or every process it may reach.
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace_s);
    // Zero means still running; once the child is reaped, or waitpid fails, the loop ends.
    while (waitpid(child.pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child.pid = -1;
}

// /proc/PID/fd's links read "socket:[INODE]"; /proc/PID/net/tcp lists each
// socket as "sl local_address rem_address st ... inode", the address as
// HEX_IP:HEX_PORT, and a listening socket's state as 0A.
int listening_port(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code failed;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto &entry : std::filesystem::directory_iterator(folder, failed)) {
        std::string link = std::filesystem::read_symlink(entry.path(), failed).string();
        // "socket:[12345]" has 14 characters: from position 8, 14 - 9 = 5 of them give "12345".
        if (link.rfind("socket:[", 0) == 0)
            inodes.insert(link.substr(8, link.size() - 9));
    }
    for (const char *table : {"tcp", "tcp6"}) {
        std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/net/" + table));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
            size_t colon = local.rfind(':');
            // The table covers the process's whole network namespace, so the inode picks out its
            // own sockets. A local address ending in ":1F90" gives 8080.
            if (state == "0A" && inodes.count(inode) && colon != std::string::npos)
                return (int)strtol(local.c_str() + colon + 1, nullptr, 16);
        }
    }
    return -1;
}
