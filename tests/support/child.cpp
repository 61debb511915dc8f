/*
 * Forks children that the kernel kills when their parent ends, and looks up a process's first
 * child in /proc.
 */
#include "child.h"

#include <csignal>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

pid_t fork_dying_with_test()
{
    // Read before the fork, so that the child can tell its real parent from one that adopted it.
    pid_t test = getpid();
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended before the child asked.
        if (getppid() != test)
            _exit(126);
    }
    return child;
}

pid_t first_child(pid_t pid)
{
    std::string id = std::to_string(pid);
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}
