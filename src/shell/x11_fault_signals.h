// The fault signals on Linux: a crash, an abort or a quit with a core dump
// (x11_fault_signals.cpp).
#pragma once

void take_fault_signals();
