#include "child_process.h"

#include "child.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

child_process start_child(const std::vector<std::string> &argv, const std::string &error_log,
                          const std::vector<std::string> &environment)
{
    int fds[2];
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
        dup2(fds[1], 1);
        dup2(err, 2);
        for (const std::string &setting : environment)
            putenv(strdup(setting.c_str()));
        execv(args[0], args.data());
        _exit(127);
    }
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
        int left_ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                          .count();
        pollfd ready = {child.output, POLLIN, 0};
        if (left_ms <= 0 || poll(&ready, 1, left_ms) <= 0)
            return -1;
        char c;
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
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace_s);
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

std::string make_scratch_folder(const std::string &prefix)
{
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(name.data()))
        throw std::runtime_error("cannot make a scratch folder: " + std::string(strerror(errno)));
    return name;
}

void remove_folder(const std::string &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
