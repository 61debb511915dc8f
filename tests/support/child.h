// Children of a test: programs a test starts beside itself (a game, an X
// server, a browser) that must not outlive it.
#pragma once

#include <sys/types.h>

// fork(), the child getting SIGKILL when the test ends, however it ends: a
// test stopped from outside (CTest's time limit, a signal) must leave no game
// drawing flat out, X server or browser behind to slow every test after it.
// Returns what fork() returns.
pid_t fork_dying_with_test();

// The first child of `pid` still running, or -1.
pid_t first_child(pid_t pid);
