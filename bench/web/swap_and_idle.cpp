/*
 * Drives a browser through two measurements: swap times, read from the answer the benchmark page
 * leaves on its window, and idle cost, taken from the renderer processes' tick counts outside the
 * page. A missing answer or renderer ends in an exception, not a partial result.
 */
#include "swap_and_idle.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "bench_basics.h"
#include "page_watch.h"
#include "renderer_cpu.h"

const int SWAP_PAGE_LOADS = 3;
const int IDLE_WINDOWS = 3;
const double IDLE_WINDOW_S = 4;
// The board counts as still once the canvas has had no new frame this long.
const double STILL_AFTER_MS = 1500;

std::vector<double> swap_times(web_browser &browser, const std::string &url, double &pauses_ms)
{
    // Runs of all loads go in one list: 3 loads of 5 runs each give 15 values.
    std::vector<double> runs;
    for (int load = 0; load < SWAP_PAGE_LOADS; load++) {
        // The blank page drops the previous load's window, so the wait cannot pick up its old
        // answer.
        browser.navigate("about:blank");
        browser.navigate(url);
        json answer = wait_for_value(browser, "window.velkorSwapBench", "the swap benchmark's answer");
        if (answer.contains("failure"))
            throw std::runtime_error("the swap benchmark failed: " + answer["failure"].get<std::string>());
        pauses_ms = answer["pauses_ms"].get<double>();
        for (const json &run : answer["runs_ms"])
            runs.push_back(run.get<double>());
    }
    return runs;
}

// Waits for the canvas to have had no new frame for STILL_AFTER_MS.
static void wait_for_still_board(web_browser &browser)
{
    // The whole && chain is the condition, so the script gives null until a first frame has come
    // and then aged past 1500 ms.
    wait_for_value(browser,
                   "window.velkorFrames && window.velkorFrames.last !== null && "
                   "performance.now() - window.velkorFrames.last > " +
                       std::to_string(STILL_AFTER_MS) + " ? true : null",
                   "a still board");
}

std::vector<double> idle_shares(web_browser &browser)
{
    wait_for_still_board(browser);
    std::vector<double> shares;
    size_t renderers = 0;
    for (int window = 0; window < IDLE_WINDOWS; window++) {
        std::map<pid_t, long> before = renderer_ticks(browser.browser_process(), browser.engine());
        if (before.empty())
            throw std::runtime_error("no page renderer found under the browser's process");
        renderers = before.size();
        // The share is worked out over the time really elapsed, as a sleep may run past its 4
        // seconds.
        auto start = std::chrono::steady_clock::now();
        sleep_s(IDLE_WINDOW_S);
        shares.push_back(core_share(before, renderer_ticks(browser.browser_process(), browser.engine()),
                                    seconds_since(start)));
    }
    // Asked after the last window, because running a script would itself cost the renderer time.
    int frames = browser.execute("return window.velkorFrames.count;").get<int>();
    printf("web bench: %s: %zu page renderers; %d frames reached the canvas in all on the still page\n",
           engine_name(browser.engine()), renderers, frames);
    return shares;
}
