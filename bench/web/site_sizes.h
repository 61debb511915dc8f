// The site's files as they lie in its folder, the sizes the driver counts
// what a page loaded against.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The size of each file of the site, by its name (as the watching script
// names the files the page had), in the site's folders too.
typedef std::map<std::string, double> file_sizes;

file_sizes site_file_sizes(const std::string &site);

// Every regular file of the site, in its folders too, in order.
std::vector<std::filesystem::path> site_files(const std::string &site);

// Every .wasm file of the site, summed.
double wasm_size(const std::string &site);

// Every file of the site's own folder is something the page loads: the sum
// of their sizes as gzip -9 writes them; each one's size is printed, as it
// is and gzipped.
size_t site_gzip_size(const std::string &site);
