/*
 * Durations are taken from the steady clock, which a change of the system's time cannot disturb,
 * while epoch_ms reads the system clock so that its value can be set against the times a page
 * reports.
 */
#include "bench_basics.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

void sleep_s(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double epoch_ms()
{
    // Counting in microseconds and dividing as a double keeps the fraction of a millisecond.
    return (double)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() /
           1000;
}

double median(std::vector<double> values)
{
    if (values.empty())
        throw std::runtime_error("no value to take the median of");
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    // With 4, 1, 3, 2 the sorted middle is index 2, giving (2 + 3) / 2 = 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string format(const char *pattern, double a, double b, double c)
{
    char text[96];
    snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

void print_list(const char *engine, const char *what, const std::vector<double> &values, const char *pattern)
{
    printf("web bench: %s: %s:", engine, what);
    for (double value : values)
        printf(pattern, value);
    printf("\n");
}
