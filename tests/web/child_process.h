// The helpers a browser test runs beside itself (chromedriver, the site's
// server), each a child that dies with the test and tells on its standard
// output where it listens.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct child_process {
    pid_t pid = -1;
    int output = -1;  // the read end of the child's standard output
};

// Starts `argv` with its standard output on a pipe, its standard error into
// `error_log` (or /dev/null when empty) and the NAME=value settings of
// `environment` added to its own. The child gets SIGKILL when the test ends,
// however it ends: a test stopped from outside must leave no browser running.
// With `output_to_log`, its standard output goes to `error_log` too, for a
// child whose output the test does not read (a pipe nobody reads fills up
// and stops a talkative child).
child_process start_child(const std::vector<std::string> &argv, const std::string &error_log = "",
                          const std::vector<std::string> &environment = {}, bool output_to_log = false);

// Reads the child's output line by line until one holds `marker`, then
// returns the number that follows it (a port), or -1 when the output ends
// first or `seconds` pass.
int port_after(child_process &child, const std::string &marker, double seconds);

// SIGTERM, then SIGKILL if it is still there after `grace_s`; reaps it.
void stop_child(child_process &child, double grace_s = 5);

// The TCP port `pid` listens on (its first, on IPv4 or IPv6), read from the
// sockets it holds; -1 while it listens on none.
int listening_port(pid_t pid);

