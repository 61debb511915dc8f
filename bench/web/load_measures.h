// The game's first frame as a first visit meets it, and again with no
// network from the copy the site's service worker keeps; and what a first
// visit fetched, from the log of the server that served it.
#pragma once

#include <string>
#include <vector>

#include "browser.h"
#include "page_watch.h"

// The first load after the browser starts is slower than any later one (the
// browser's own start-up work); the figure is the median of the later ones.
const int FIRST_FRAME_RUNS = 9;

// Each run loads the whole site as a first visit does: the browser keeps
// nothing of it on its own (the server says no-store), and the worker the
// page registers once its first theme is in is forgotten with its caches
// after each run. A load the worker served all the same is no first visit,
// and the figure is not given.
std::vector<page_load> first_frames(web_browser &browser, const std::string &url, const file_sizes &sizes);

// The paths of the files the site's server answered in full, as its log
// gives them ("PATH STATUS" a line), without their queries; a folder's path
// names its index.html.
std::vector<std::string> files_served(const std::string &log);

// What a first visit fetched: every answer the site's server logged, each
// counted at its file's size.
long bytes_served(const std::string &log, const std::string &site);

// What the no-network runs gave: each load, the bytes the first visit
// fetched and the bytes the worker's copy holds.
struct offline_figures {
    std::vector<page_load> loads;
    long first_visit_bytes = 0, kept_bytes = 0;
};

// A first visit, in a browser of its own, keeps the site (the watched copy
// in `watched`, its requests logged to `log` and the engine's name, counted
// at the sizes of the site's own files); then the server stops and each run
// loads the game from the copy, with no network.
offline_figures offline_first_frames(web_engine engine, const std::string &watched, const std::string &site,
                                     const std::string &log, const file_sizes &sizes);
