// Lighthouse's audit of a page as a phone meets it (its mobile defaults: a
// phone's screen, its slow 4G link and a CPU four times slower, simulated),
// run by the browser benchmark with Debian's chromium. Lighthouse is a tool of
// the benchmark alone: scripts/web-bench installs it into its build folder.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct lighthouse_report {
    // Each category's score out of 100, by Lighthouse's id: performance,
    // accessibility, best-practices, seo.
    std::map<std::string, double> scores;
    // The performance category's timings, as Lighthouse words them
    // ("First Contentful Paint", "2.1 s").
    std::vector<std::pair<std::string, std::string>> timings;
    // Every audit that counts towards a category's score and fell short of
    // full marks, "category: the audit's title".
    std::vector<std::string> shortfalls;
};

// The four categories Lighthouse scores, in the order it prints them.
extern const char *const LIGHTHOUSE_CATEGORIES[4];

// Lighthouse's command line `cli` run on `url`, its report and the browser's
// profile in `folder`; throws std::runtime_error with what it said when it
// gives no report.
lighthouse_report run_lighthouse(const std::string &cli, const std::string &url, const std::string &folder);
