// The CPU time a browser's page renderers use, read from /proc.
#pragma once

#include <map>
#include <sys/types.h>

#include "browser.h"

// Every page renderer of `engine` under `browser` (web_browser's
// browser_process): the page's own and any spare one the browser keeps
// ready, with the user and system time each has used so far, in clock ticks.
// Chromium's are its "--type=renderer" processes, WebKit's its
// WebKitWebProcess, Firefox's its content processes for tabs.
std::map<pid_t, long> renderer_ticks(pid_t browser, web_engine engine = CHROMIUM);

// The share of one core that the renderers present in both readings used
// between them, `seconds` apart.
double core_share(const std::map<pid_t, long> &before, const std::map<pid_t, long> &after, double seconds);
