// The game's cost once a page is in: a player's neighbour swap on the swap
// benchmark's page (swap_bench.cpp) against its pauses, and the share of a
// core the page's renderers use while the board is still.
#pragma once

#include <string>
#include <vector>

#include "browser.h"

// Every run's time per swap from each load of the swap benchmark's page at
// `url`; `pauses_ms` is set to the pauses a swap waits out.
std::vector<double> swap_times(web_browser &browser, const std::string &url, double &pauses_ms);

// The renderers' share of a core over each window of a still board, on the
// watched page the browser shows; the driver asks the page nothing during a
// window.
std::vector<double> idle_shares(web_browser &browser);
