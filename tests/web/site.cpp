#include "site.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using json = nlohmann::json;

const char *const PYTHON = "/usr/bin/python3";
// The server, as a program: port 0 lets the kernel pick a free port, which
// it prints for the test once it listens.
const char *const SERVER_PROGRAM = R"(
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm'}
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1]))
print('serving on port', server.server_address[1], flush=True)
server.serve_forever()
)";

site_server::site_server(const std::string &folder)
{
    if (!fs::is_regular_file(folder + "/index.html"))
        throw std::runtime_error("no site at " + folder + " (scripts/web builds it)");
    server = start_child({PYTHON, "-c", SERVER_PROGRAM, folder});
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
// Emscripten's file packager puts every preloaded file end to end in one
// .data file and calls, in the JavaScript that fetches it,
// loadPackage({"files": [{"filename": ..., "start": ..., "end": ...}, ...],
// "remote_package_size": ..., "package_uuid": ...}).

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

// Where the JSON object starting at `start` ends (just past its closing
// brace), or npos: braces are counted outside strings.
static size_t object_end(const std::string &text, size_t start)
{
    int depth = 0;
    bool in_string = false;
    for (size_t i = start; i < text.size(); i++) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            depth++;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

// The script holding the package's list of files, and where the list's JSON
// lies in it.
static bool find_package_list(const fs::path &folder, fs::path &script, size_t &start, size_t &end)
{
    const std::string call = "loadPackage({\"files\"";
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".js")
            continue;
        std::string text = read_all(entry.path());
        size_t at = text.find(call);
        if (at == std::string::npos)
            continue;
        start = at + std::string("loadPackage(").size();
        end = object_end(text, start);
        script = entry.path();
        return end != std::string::npos;
    }
    return false;
}

static bool ends_with(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string copy_site_without(const std::string &site, const std::string &picture, const std::string &copy_folder)
{
    std::error_code failed;
    fs::copy(site, copy_folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, failed);
    if (failed)
        return "cannot copy the site: " + failed.message();
    fs::path script;
    size_t start = 0, end = 0;
    if (!find_package_list(copy_folder, script, start, end))
        return "no packaged file list in the site's scripts";
    std::string text = read_all(script);
    json list = json::parse(text.substr(start, end - start), nullptr, false);
    if (list.is_discarded() || !list.contains("files"))
        return "the packaged file list is no JSON";
    json &files = list["files"];
    auto cut = files.end();
    for (auto file = files.begin(); file != files.end(); ++file)
        if (ends_with((*file)["filename"].get<std::string>(), "/" + picture))
            cut = file;
    if (cut == files.end())
        return picture + " is not in the packaged files";
    long cut_start = (*cut)["start"], cut_end = (*cut)["end"];
    files.erase(cut);
    for (json &file : files)
        if (file["start"].get<long>() >= cut_end) {
            file["start"] = file["start"].get<long>() - (cut_end - cut_start);
            file["end"] = file["end"].get<long>() - (cut_end - cut_start);
        }
    fs::path data;
    for (const auto &entry : fs::directory_iterator(copy_folder))
        if (entry.path().extension() == ".data")
            data = entry.path();
    if (data.empty())
        return "no .data file in the site";
    std::string bytes = read_all(data);
    bytes.erase(cut_start, cut_end - cut_start);
    write_all(data, bytes);
    if (list.contains("remote_package_size"))
        list["remote_package_size"] = (long)bytes.size();
    write_all(script, text.substr(0, start) + list.dump() + text.substr(end));
    return "";
}
