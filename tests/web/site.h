// The game's web site as the browser tests serve it: from 127.0.0.1, by a
// child of the test, and a copy of it with one theme picture taken out of
// its packed data.
#pragma once

#include <string>

#include "child_process.h"

// python3's HTTP server on a port it picks itself, serving `folder` (the
// game's wasm as application/wasm, as browsers require for streaming it),
// every answer with "Cache-Control: no-store", so that every load is a first
// visit. Given a `release_file`, it serves the first theme file (*.tar) asked
// for at once and holds back the others until that file exists.
class site_server {
public:
    explicit site_server(const std::string &folder, const std::string &release_file = "");
    ~site_server();
    site_server(const site_server &) = delete;
    site_server &operator=(const site_server &) = delete;
    std::string url() const { return address + "/index.html"; }

private:
    child_process server;
    std::string address;
};

// A copy of the site in `copy_folder` with the picture `picture` (a path in
// the game's folder, "cpu/corner.bmp") cut out of its theme's file (cpu.tar):
// its header and bytes are removed, the pictures after it moved up. Empty
// when done, else what went wrong.
std::string copy_site_without(const std::string &site, const std::string &picture, const std::string &copy_folder);
