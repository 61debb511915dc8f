// Running a program from a test through the shell, as a maintainer would.
#pragma once

#include <string>

struct command_output {
    int status;        // the exit status, or -1 when the shell did not end normally
    std::string text;  // standard output and standard error together
};

// Runs `command` with sh -c and collects what it prints.
command_output run_command(const std::string &command);

// `text` in single quotes for the shell, any quote in it kept.
std::string quoted(const std::string &text);
