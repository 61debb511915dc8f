// The game's web site as the browser tests serve it: from 127.0.0.1, by a
// child of the test, and a copy of it with one theme picture taken out of
// its packed data.
#pragma once

#include <string>

#include "child_process.h"

// python3's HTTP server on a port it picks itself, serving `folder` (the
// game's wasm as application/wasm, as browsers require for streaming it).
class site_server {
public:
    explicit site_server(const std::string &folder);
    ~site_server();
    site_server(const site_server &) = delete;
    site_server &operator=(const site_server &) = delete;
    std::string url() const { return address + "/index.html"; }

private:
    child_process server;
    std::string address;
};

// A copy of the site in `copy_folder` with the picture `picture` (a path in
// the game's folder, "cpu/corner.bmp") cut out of the packed data: its bytes
// are removed from the .data file, its entry from the loader's list of files,
// and the entries after it moved up. Empty when done, else what went wrong.
std::string copy_site_without(const std::string &site, const std::string &picture, const std::string &copy_folder);
