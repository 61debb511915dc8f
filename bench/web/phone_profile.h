// The phone profile: Chromium as a player's phone on a slow 4G network meets
// the game, through DevTools' own emulation (the commands chromedriver passes
// on): the phone's screen held sideways with its touch screen
// (web_browser::emulate_phone, as the browser tests' phone case holds it),
// the network's latency and rates, and the CPU four times slower. The site
// is served as on the desktop (no-store), every load a first visit; then
// Lighthouse scores the page for a phone when VELKOR_LIGHTHOUSE names its
// command.
#pragma once

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lighthouse.h"
#include "page_watch.h"

const int PHONE_W = 844, PHONE_H = 390;
// The DevTools protocol takes the rates in bytes per second; a link's bits
// per second are counted in thousands, as networks are rated.
const double PHONE_LATENCY_MS = 150;
const double PHONE_DOWN_BYTES_S = 1.6e6 / 8, PHONE_UP_BYTES_S = 750e3 / 8;
const double PHONE_CPU_SLOWDOWN = 4;
// Loads of each first theme after the browser's first, which is not
// counted: the slowest first theme's first frame takes about 12 s.
const int PHONE_LOADS = 5;

// Each first theme: every second from its start to 41 after it draws that
// theme first (pinned_clock), time enough for the slowest first frame.
const pinned_clock PHONE_CLOCKS[] = {
    {"cpu", "1700006077000", 42}, {"dino", "1700008106000", 42}, {"earth", "1700008477000", 42}};
const size_t PHONE_THEMES = std::size(PHONE_CLOCKS);
// Lighthouse audits the page pinned for the theme that needs the most
// before its first frame, this many times: one run's performance score
// moves by twenty from the next (a layout shift, or a late largest paint,
// that it sees in one run and not the next).
const size_t LIGHTHOUSE_THEME = 2;
const int LIGHTHOUSE_RUNS = 3;

struct phone_figures {
    page_load browser_first;                   // the browser's first load, not counted
    std::vector<std::vector<page_load>> loads; // by theme, as PHONE_CLOCKS lists them
    double cpu_slowdown = 0;
    long first_visit_bytes = 0, site_bytes = 0;
    std::map<std::string, int> first_visit_files;  // each file the first visit fetched: how many times
    double first_visit_s = 0;
    bool audited = false;
    std::vector<lighthouse_report> lighthouse;  // by run
    std::string lighthouse_failure;             // what Lighthouse said when it gave no scores
};

// The phone's figures for `site`, its pinned copies and logs in `scratch`;
// each run's figures are printed as they come.
phone_figures measure_phone(const std::string &site, const std::string &scratch, const file_sizes &sizes);
