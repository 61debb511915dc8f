// The game's web site as the browser tests serve it: from 127.0.0.1, by a
// child of the test, which can fail a file as a patchy network does; and a
// copy of it.
#pragma once

#include <string>

#include "child_process.h"

// What a site's server does beyond serving its folder.
struct site_options {
    // Given, every request for a path that ends so fails in the way `fault`
    // says until `release_file` exists; then it is served as any other.
    std::string fault_file;
    // "drop": the connection closes with no answer; "error": 503 Service
    // Unavailable; "stall": the answer's headers and half its body, then
    // nothing more until the release file exists.
    std::string fault;
    std::string release_file;
    // Given, every request is written to this file as it is answered, a line
    // "PATH STATUS" each (the path as asked, its query kept).
    std::string request_log;
    // Given, the site's gzipped files (*.gz) are sent as a host that unpacks
    // them on the way sends them: their bytes with "Content-Encoding: gzip",
    // which the browser undoes.
    bool gz_as_encoding = false;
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

