// What every part of the browser benchmark's driver uses: its clocks, a
// median, a figure put in words, and the lists of each run's figures it
// prints as it goes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

void sleep_s(double seconds);

double seconds_since(std::chrono::steady_clock::time_point start);

// The machine's clock, as a page's Date.now() reads it: ms since the epoch.
double epoch_ms();

// Throws std::runtime_error for no values.
double median(std::vector<double> values);

// `pattern` given up to three numbers, as printf formats them.
std::string format(const char *pattern, double a, double b = 0, double c = 0);

// A line "web bench: ENGINE: WHAT: value value ...", each value by `pattern`.
void print_list(const char *engine, const char *what, const std::vector<double> &values, const char *pattern);
