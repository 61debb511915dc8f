// Every figure of one engine: the first frames of a first visit, a swap, a
// still board, and the first frames with no network.
#pragma once

#include <string>
#include <vector>

#include "browser.h"
#include "load_measures.h"
#include "page_watch.h"

// The site as the benchmark serves it: the site's own folder, the copy
// whose page is watched, and where a first visit's requests are logged.
struct bench_site {
    std::string site, watched, request_log;
    file_sizes sizes;
};

struct engine_figures {
    web_engine engine;
    std::vector<page_load> loads;  // the browser's first load, then the later ones
    offline_figures offline;
    std::vector<double> swaps, idle;
    double pauses_ms = 0;
};

// The engine's figures on the watched page at `game_url` and the swap
// benchmark's page at `swap_url`; each run's figures are printed as they come.
engine_figures measure(web_engine engine, const std::string &game_url, const std::string &swap_url,
                       const bench_site &served);
