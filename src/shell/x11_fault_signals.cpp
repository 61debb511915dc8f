// The fault signals on Linux: on a crash, an abort or a quit with a core
// dump the desktop's screen mode is given back first, then the signal goes
// on as it would have without the game.
#include "shell/x11_fault_signals.h"

#include <csignal>

#include "shell/x11_screen_mode.h"

// A crash, an abort or a quit with a core dump: what the library's emergency
// handler takes (all but SIGBUS), and SIGBUS.
const int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGABRT};
const int FAULT_SIGNAL_COUNT = sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0];
static struct sigaction action_before[FAULT_SIGNAL_COUNT];

// Runs as a signal handler, on whichever thread took the signal, possibly
// with the library's X lock or malloc's held. It may not call Xlib, malloc or
// the library; it gives the desktop's mode back with socket calls alone (safe
// there: x11_screen_mode.cpp), then hands the signal on as it would have
// gone without the game: to the library's emergency handler, which shuts
// down or aborts as it always did from this very spot, or to the signal's
// default action once this handler returns (the signal is held while it
// runs; a fault raised by the code itself recurs and meets the default
// action). The exit statuses stay those the library gave.
static void give_mode_back_on_fault(int signal_number, siginfo_t *info, void *context)
{
    give_desktop_mode_back();
    for (int i = 0; i < FAULT_SIGNAL_COUNT; i++) {
        if (FAULT_SIGNALS[i] != signal_number)
            continue;
        const struct sigaction &before = action_before[i];
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(signal_number, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(signal_number);
        } else {
            sigaction(signal_number, &before, nullptr);
            raise(signal_number);
        }
    }
}

// Over the library's own handlers (in since allegro_init) or the defaults;
// a signal ignored from the start stays ignored.
void take_fault_signals()
{
    struct sigaction action = {};
    action.sa_sigaction = give_mode_back_on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < FAULT_SIGNAL_COUNT; i++) {
        sigaction(FAULT_SIGNALS[i], nullptr, &action_before[i]);
        if (action_before[i].sa_handler != SIG_IGN || (action_before[i].sa_flags & SA_SIGINFO))
            sigaction(FAULT_SIGNALS[i], &action, nullptr);
    }
}
