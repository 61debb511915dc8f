#include "site.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

const char *const PYTHON = "/usr/bin/python3";
// The server, as a program: port 0 lets the kernel pick a free port, which
// it prints for the test once it listens. With a fault file named, its
// requests fail until the release file exists; with a request log named,
// each answer is written to it. A proxy's request names the whole address:
// its path is served (the browser's own background requests get a 404 like
// any path the site lacks).
const char *const SERVER_PROGRAM = R"(
import functools, http.server, os, sys, threading, time
fault_file, fault, release_file, request_log, gz_as_encoding = sys.argv[2:7]
lock = threading.Lock()
def released():
    return os.path.exists(release_file)
class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm',
                      '.webmanifest': 'application/manifest+json', '.gz': 'application/octet-stream'}
    def log_message(self, *args):
        pass
    def log_request(self, code='-', size='-'):
        if request_log:
            with lock, open(request_log, 'a') as log:
                log.write('%s %s\n' % (self.path, int(code)))
    def end_headers(self):
        self.send_header('Cache-Control', 'no-store')
        if gz_as_encoding == 'yes' and self.path.split('?')[0].endswith('.gz'):
            self.send_header('Content-Encoding', 'gzip')
        super().end_headers()
    def fail(self):
        if fault == 'drop':
            self.close_connection = True
            return
        if fault == 'error':
            self.send_error(503)
            return
        body = open(self.translate_path(self.path), 'rb').read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body[:len(body) // 2])
        self.wfile.flush()
        while not released():
            time.sleep(0.02)
        self.close_connection = True
    def do_GET(self):
        if self.path.startswith('http://'):
            self.path = '/' + self.path.split('/', 3)[3] if self.path.count('/') >= 3 else '/'
        if fault_file and self.path.split('?')[0].endswith(fault_file) and not released():
            self.log_request(0)
            self.fail()
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1]))
server.daemon_threads = True
print('serving on port', server.server_address[1], flush=True)
server.serve_forever()
)";

site_server::site_server(const std::string &folder, const site_options &options) : page(options.page)
{
    if (!fs::is_regular_file(folder + "/" + page))
        throw std::runtime_error("no site at " + folder + " (scripts/web builds it)");
    server = start_child({PYTHON, "-c", SERVER_PROGRAM, folder, options.fault_file, options.fault, options.release_file,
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
