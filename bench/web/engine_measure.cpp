/*
 * Takes one engine through three stages in turn: first loads followed by swaps, a still page, and
 * loads with no network. The results gather in one engine_figures, and each series is printed once
 * its stage has measured it. The first two stages each hold their browser in a block, so it is
 * destroyed before the next stage starts one and cannot disturb its figures.
 */
#include "engine_measure.h"

#include <cstdio>
#include <memory>

#include "bench_basics.h"
#include "engines.h"
#include "swap_and_idle.h"

engine_figures measure(web_engine engine, const std::string &game_url, const std::string &swap_url,
                       const bench_site &served)
{
    const file_sizes &sizes = served.sizes;
    engine_figures figures;
    figures.engine = engine;
    const char *name = engine_name(engine);
    {
        std::unique_ptr<web_browser> browser = start_browser(engine, WINDOW_W, WINDOW_H);
        figures.loads = first_frames(*browser, game_url, sizes);
        // print_list takes plain doubles, so the two figures are pulled out of each load into
        // lists of their own.
        std::vector<double> first, bytes;
        for (const page_load &load : figures.loads) {
            first.push_back(load.first_ms);
            bytes.push_back(load.site_bytes);
        }
        print_list(name, "first frame after navigation, by run (ms)", first, " %.0f");
        print_list(name, "bytes the page had by then, by run", bytes, " %.0f");
        figures.swaps = swap_times(*browser, swap_url, figures.pauses_ms);
        print_list(name, "a neighbour swap, by run of 20 (ms)", figures.swaps, " %.1f");
    }
    // A browser of its own, with the one page: the pages the runs above left
    // behind (each navigation's renderer, kept for going back) stay out of it.
    {
        std::unique_ptr<web_browser> browser = start_browser(engine, WINDOW_W, WINDOW_H);
        browser->navigate(game_url);
        figures.idle = idle_shares(*browser);
        print_list(name, "the page renderers' share of a core on a still board, by window", figures.idle, " %.3f");
    }
    // The watched copy is what gets served, while the site's own files give the sizes, which keeps
    // the watching script out of both byte counts.
    figures.offline = offline_first_frames(engine, served.watched, served.site, served.request_log, sizes);
    std::vector<double> offline;
    for (const page_load &load : figures.offline.loads)
        offline.push_back(load.first_ms);
    print_list(name, "first frame with no network, from the kept copy, by run (ms)", offline, " %.0f");
    printf("web bench: %s: the first visit fetched %ld bytes; the kept copy holds %ld bytes\n", name,
           figures.offline.first_visit_bytes, figures.offline.kept_bytes);
    return figures;
}
