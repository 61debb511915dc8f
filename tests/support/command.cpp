/*
 * Runs shell commands for tests, capturing output and exit status, and quotes arguments for them.
 */
#include "command.h"

#include <cstdio>
#include <sys/wait.h>

command_output run_command(const std::string &command)
{
    command_output result{-1, ""};
    // The parentheses make the redirection cover every part of a compound command.
    FILE *pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    // Reading to the end before pclose keeps the command from blocking on a full pipe.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.text.append(buffer, got);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const std::string &text)
{
    // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
