#include "site.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "site_server_py.h"

namespace fs = std::filesystem;

const char *const PYTHON = "/usr/bin/python3";
// The server is site_server.py, run from its text: port 0 lets the kernel pick a free port, which
// it prints for the test once it listens. With a fault file named, its
// requests fail until the release file exists; with a request log named,
// each answer is written to it. A proxy's request names the whole address:
// its path is served (the browser's own background requests get a 404 like
// any path the site lacks).

site_server::site_server(const std::string &folder, const site_options &options) : page(options.page)
{
    if (!fs::is_regular_file(folder + "/" + page))
        throw std::runtime_error("no site at " + folder + " (scripts/web builds it)");
    server = start_child({PYTHON, "-c", SITE_SERVER_PY, folder, options.fault_file, options.fault, options.release_file,
                          options.request_log, options.gz_as_encoding ? "yes" : "no"});
    int port = port_after(server, "serving on port ", 30);
    if (port <= 0) {
        stop_child(server);
        throw std::runtime_error("the site's server did not start");
    }
    address = "http://127.0.0.1:" + std::to_string(port);
}

site_server::~site_server()
{
    stop_child(server);
}

std::string copy_site(const std::string &site, const std::string &copy_folder)
{
    std::error_code failed;
    fs::copy(site, copy_folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, failed);
    return failed ? "cannot copy the site: " + failed.message() : "";
}
