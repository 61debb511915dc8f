/*
 * Runs the Lighthouse command line in a shell, has it write a JSON report to a file, and turns
 * that report into scores, timings and shortfalls. run_lighthouse builds the command and rejects a
 * failed run before read_report looks at any category. Failures leave as exceptions, so a returned
 * report has a score for each of the four categories.
 */
#include "lighthouse.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

#include "command.h"

using json = nlohmann::json;

const char *const LIGHTHOUSE_CATEGORIES[4] = {"performance", "accessibility", "best-practices", "seo"};

// The performance category's timings worth printing beside its score.
const char *const TIMINGS[] = {"first-contentful-paint", "largest-contentful-paint", "speed-index",
                               "total-blocking-time", "cumulative-layout-shift"};

// Chromium as the browser tests start it, and without the background
// requests that a closed network refuses many at a time. Its sandbox needs a
// user other than root: only root goes without it.
static std::string chrome_flags()
{
    std::string flags = "--headless=new --no-first-run --disable-extensions "
                        "--disable-background-networking --disable-component-update --disable-sync";
    // The effective user is tested, since that is the one the browser will run as.
    if (geteuid() == 0)
        flags += " --no-sandbox";
    return flags;
}

static lighthouse_report read_report(const json &report)
{
    lighthouse_report read;
    const json &categories = report.at("categories");
    const json &audits = report.at("audits");
    for (const char *id : LIGHTHOUSE_CATEGORIES) {
        const json &category = categories.at(id);
        // A category's score can be null in a report that is otherwise complete, and it must not
        // pass for a zero.
        if (!category["score"].is_number())
            throw std::runtime_error(std::string("Lighthouse gave no score for ") + id);
        // Lighthouse scores from 0 to 1, so 0.93 becomes 93.
        read.scores[id] = category["score"].get<double>() * 100;
        for (const json &ref : category["auditRefs"]) {
            const json &audit = audits.at(ref["id"].get<std::string>());
            // An audit of weight 0 cannot lower the score, and one without a number was not
            // scored, so neither counts as a shortfall.
            if (ref.value("weight", 0.0) > 0 && audit["score"].is_number() && audit["score"].get<double>() < 1)
                read.shortfalls.push_back(std::string(id) + ": " + audit.value("title", ref["id"].get<std::string>()));
        }
    }
    // A timing absent from the audits is left out of the list, while one without a display value
    // is kept as "-".
    for (const char *id : TIMINGS)
        if (audits.contains(id))
            read.timings.push_back({audits[id].value("title", id), audits[id].value("displayValue", "-")});
    return read;
}

lighthouse_report run_lighthouse(const std::string &cli, const std::string &url, const std::string &folder)
{
    std::string path = folder + "/lighthouse.json";
    std::string categories;
    // The comma goes before each id but the first, as in "performance,accessibility".
    for (const char *id : LIGHTHOUSE_CATEGORIES)
        categories += std::string(categories.empty() ? "" : ",") + id;
    // Its browser's profile and whatever else it leaves goes with the folder.
    command_output ran = run_command("cd " + ::quoted(folder) + " && TMPDIR=" + ::quoted(folder) +
                                     " CHROME_PATH=" + ::quoted(VELKOR_CHROMIUM) + " " + ::quoted(cli) + " " +
                                     ::quoted(url) + " --quiet --output=json --output-path=" + ::quoted(path) +
                                     " --only-categories=" + categories + " --chrome-flags=" +
                                     ::quoted(chrome_flags()) + " 2>&1");
    std::ifstream in(path);
    // With exceptions turned off, a missing, empty or broken file gives a discarded value, which
    // the next check reports together with what the command printed.
    json report = json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                              nullptr, false);
    if (ran.status != 0 || report.is_discarded())
        throw std::runtime_error("Lighthouse gave no report (exit status " + std::to_string(ran.status) +
                                 "): " + ran.text.substr(0, 2000));
    // A report can be valid JSON and still say that the page was never audited, so this comes
    // before the scores are read.
    if (report.contains("runtimeError"))
        throw std::runtime_error("Lighthouse could not audit the page: " + report["runtimeError"].dump());
    return read_report(report);
}
