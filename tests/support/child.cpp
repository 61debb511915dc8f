#include "child.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

pid_t fork_dying_with_test()
{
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
