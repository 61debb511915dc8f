#include "site.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

const char *const PYTHON = "/usr/bin/python3";
// The server, as a program: port 0 lets the kernel pick a free port, which
// it prints for the test once it listens. With a release file named, theme
// files after the first wait for it; with a request log named, each answer
// is written to it. A proxy's request names the whole address: its path is
// served (the browser's own background requests get a 404 like any path
// the site lacks).
const char *const SERVER_PROGRAM = R"(
import functools, http.server, os, sys, threading, time
release_file, request_log = sys.argv[2], sys.argv[3]
themes_asked = []
lock = threading.Lock()
class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm',
                      '.webmanifest': 'application/manifest+json'}
    def log_message(self, *args):
        pass
    def log_request(self, code='-', size='-'):
        if request_log:
            with lock, open(request_log, 'a') as log:
                log.write('%s %s\n' % (self.path, int(code)))
    def end_headers(self):
        self.send_header('Cache-Control', 'no-store')
        super().end_headers()
    def do_GET(self):
        if self.path.startswith('http://'):
            self.path = '/' + self.path.split('/', 3)[3] if self.path.count('/') >= 3 else '/'
        if release_file and self.path.split('?')[0].endswith('.tar'):
            with lock:
                later = len(themes_asked) > 0
                themes_asked.append(self.path)
            while later and not os.path.exists(release_file):
                time.sleep(0.02)
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1]))
print('serving on port', server.server_address[1], flush=True)
server.serve_forever()
)";

site_server::site_server(const std::string &folder, const site_options &options) : page(options.page)
{
    if (!fs::is_regular_file(folder + "/" + page))
        throw std::runtime_error("no site at " + folder + " (scripts/web builds it)");
    server = start_child({PYTHON, "-c", SERVER_PROGRAM, folder, options.release_file, options.request_log});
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

// ---- a site with a picture missing ---------------------------------------------
//
// Each theme's pictures are a ustar file beside the page (cpu.tar): per
// picture a 512-byte header, its name at 0 and its size in octal at 124, then
// its bytes padded to 512; two zero blocks end it.

const size_t TAR_BLOCK = 512;

static std::string read_all(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

static void write_all(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A NUL-ended field of a tar header.
static std::string tar_field(const std::string &bytes, size_t start, size_t length)
{
    std::string field = bytes.substr(start, length);
    return field.substr(0, field.find('\0'));
}

std::string copy_site(const std::string &site, const std::string &copy_folder)
{
    std::error_code failed;
    fs::copy(site, copy_folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, failed);
    return failed ? "cannot copy the site: " + failed.message() : "";
}

std::string copy_site_without(const std::string &site, const std::string &picture, const std::string &copy_folder)
{
    std::string failed = copy_site(site, copy_folder);
    if (!failed.empty())
        return failed;
    fs::path theme_file = fs::path(copy_folder) / (picture.substr(0, picture.find('/')) + ".tar");
    if (!fs::is_regular_file(theme_file))
        return "no theme file " + theme_file.string() + " in the site";
    std::string bytes = read_all(theme_file);
    for (size_t at = 0; at + TAR_BLOCK <= bytes.size() && bytes[at] != '\0';) {
        size_t size = std::stoul("0" + tar_field(bytes, at + 124, 12), nullptr, 8);
        size_t member = TAR_BLOCK + (size + TAR_BLOCK - 1) / TAR_BLOCK * TAR_BLOCK;
        if (tar_field(bytes, at, 100) == picture) {
            bytes.erase(at, member);
            write_all(theme_file, bytes);
            return "";
        }
        at += member;
    }
    return picture + " is not in " + theme_file.string();
}
