// The quit signals on Linux: SIGTERM, SIGINT and SIGHUP wait pending while
// the library starts its threads, then each is a request to quit.
#include "shell/x11_quit_signals.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>

#include "board/board.h"

static sigset_t quit_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal_number);
    return signals;
}

// SIGTERM, SIGINT and SIGHUP wait pending while held; a thread started
// meanwhile keeps them held for good.
void hold_quit_signals()
{
    sigset_t signals = quit_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

static void request_quit_on_signal(int)
{
    quit_requested = 1;
}

// The game's own handlers, over the library's: each sets quit_requested.
void take_quit_signals()
{
    struct sigaction action = {};
    action.sa_handler = request_quit_on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

// A signal that came while they were held is taken at once.
void release_quit_signals()
{
    sigset_t signals = quit_signals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}
