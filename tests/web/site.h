// The game's web site as the browser tests serve it: from 127.0.0.1, by a
// child of the test; a copy of it, and a copy with one theme picture taken
// out of its packed data.
#pragma once

#include <string>

#include "child_process.h"

// What a site's server does beyond serving its folder.
struct site_options {
    // Given, the first theme file (*.tar) asked for is served at once and the
    // others are held back until this file exists.
    std::string release_file;
    // Given, every request is written to this file as it is answered, a line
    // "PATH STATUS" each (the path as asked, its query kept).
    std::string request_log;
    // The page's path in the folder: url() names it.
    std::string page = "index.html";
};

// python3's HTTP server on a port it picks itself, serving `folder` (the
// game's wasm as application/wasm, as browsers require for streaming it),
// every answer with "Cache-Control: no-store", so that whatever the browser
// keeps of the site, it keeps through the page's own service worker. It
// answers a proxy's requests too ("GET http://HOST/PATH"), from the same
// folder whatever the host, so that a browser given it as its proxy can open
// the site under a name of the test's own (proxy_url).
class site_server {
public:
    explicit site_server(const std::string &folder, const site_options &options = {});
    ~site_server();
    site_server(const site_server &) = delete;
    site_server &operator=(const site_server &) = delete;
    std::string url() const { return address + "/" + page; }
    // "127.0.0.1:PORT", for a browser's proxy settings.
    std::string proxy() const { return address.substr(address.find("//") + 2); }
    // The page under another host name, reached through proxy().
    std::string proxy_url(const std::string &host) const { return "http://" + host + "/" + page; }

private:
    child_process server;
    std::string address;
    std::string page;
};

// A copy of the site's files in `copy_folder`. Empty when done, else what
// went wrong.
std::string copy_site(const std::string &site, const std::string &copy_folder);

// A copy of the site in `copy_folder` with the picture `picture` (a path in
// the game's folder, "cpu/corner.bmp") cut out of its theme's file (cpu.tar):
// its header and bytes are removed, the pictures after it moved up. Empty
// when done, else what went wrong.
std::string copy_site_without(const std::string &site, const std::string &picture, const std::string &copy_folder);
