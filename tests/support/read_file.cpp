#include "read_file.h"

#include <fstream>
#include <ios>
#include <iterator>

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A /proc file of a process that ends while it is read fails the read,
    // and libstdc++'s stream buffer throws then, whatever the stream's
    // exception mask: the process is gone, and its file reads as empty.
    try {
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure &) {
        return "";
    }
}
