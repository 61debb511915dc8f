// A file read whole, as the tests read logs, pictures and /proc entries.
#pragma once

#include <string>

// The file's bytes as they stand; empty when it cannot be read.
std::string read_file(const std::string &path);
