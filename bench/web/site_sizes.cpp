/*
 * Measures a site's files on disk, raw and as gzip packs them. The raw sizes take in subfolders,
 * while the gzip total stays in the top folder. Nothing is kept between calls, and a folder that
 * cannot be opened throws.
 */
#include "site_sizes.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <zlib.h>

#include "read_file.h"

namespace fs = std::filesystem;

file_sizes site_file_sizes(const std::string &site)
{
    // Keyed by bare file name: files of one name in different folders share an entry, set by the
    // last visited.
    file_sizes sizes;
    for (const fs::directory_entry &file : fs::recursive_directory_iterator(site))
        if (file.is_regular_file())
            sizes[file.path().filename().string()] = (double)file.file_size();
    return sizes;
}

std::vector<fs::path> site_files(const std::string &site)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry &file : fs::recursive_directory_iterator(site))
        if (file.is_regular_file())
            files.push_back(file.path());
    std::sort(files.begin(), files.end());
    return files;
}

double wasm_size(const std::string &site)
{
    double bytes = 0;
    for (const fs::path &file : site_files(site))
        if (file.extension() == ".wasm")
            bytes += (double)fs::file_size(file);
    return bytes;
}

// The size of `bytes` as gzip -9 writes it: deflate at level 9 in gzip's wrapper.
static size_t gzip_size(const std::string &bytes)
{
    z_stream stream = {};
    // Adding 16 to the 15 window bits asks zlib for gzip's header and trailer.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start");
    // Room for the worst case lets a single deflate call with Z_FINISH take the whole input.
    std::vector<unsigned char> out(deflateBound(&stream, bytes.size()) + 64);
    stream.next_in = (Bytef *)bytes.data();
    stream.avail_in = (uInt)bytes.size();
    stream.next_out = out.data();
    stream.avail_out = (uInt)out.size();
    int done = deflate(&stream, Z_FINISH);
    // Read before deflateEnd, which runs ahead of the check so that a failure frees zlib's state
    // too.
    size_t size = stream.total_out;
    deflateEnd(&stream);
    if (done != Z_STREAM_END)
        throw std::runtime_error("zlib could not compress a site file");
    return size;
}

size_t site_gzip_size(const std::string &site)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry &file : fs::directory_iterator(site))
        if (file.is_regular_file())
            files.push_back(file.path());
    std::sort(files.begin(), files.end());
    size_t total = 0;
    for (const fs::path &file : files) {
        std::string bytes = read_file(file);
        size_t packed = gzip_size(bytes);
        printf("web bench: %-16s %9zu bytes, %9zu gzipped\n", file.filename().c_str(), bytes.size(), packed);
        total += packed;
    }
    return total;
}
