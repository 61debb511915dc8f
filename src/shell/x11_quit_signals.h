// The quit signals on Linux, SIGTERM, SIGINT and SIGHUP (x11_quit_signals.cpp).
#pragma once

void hold_quit_signals();
void take_quit_signals();
void release_quit_signals();
