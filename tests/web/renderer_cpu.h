// The CPU time a browser's page renderers use, read from /proc.
#pragma once

#include <map>
#include <sys/types.h>

// Every page renderer under `browser` (chromium's own process): the page's
// own and any spare one the browser keeps ready, with the user and system
// time each has used so far, in clock ticks.
std::map<pid_t, long> renderer_ticks(pid_t browser);

// The share of one core that the renderers present in both readings used
// between them, `seconds` apart.
double core_share(const std::map<pid_t, long> &before, const std::map<pid_t, long> &after, double seconds);
