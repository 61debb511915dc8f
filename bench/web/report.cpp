/*
 * Turns the bench's measured loads into aligned tables on standard output and one JSON file. Each
 * printing function builds vectors of ready text, one cell per engine or first theme, and hands
 * them to print_row, so a table's cells line up only while its header names and its data keep the
 * same order. An engine's loads hold the browser's first load at index 0, which the medians leave
 * out, while the phone's figures keep that load apart, so their medians take the whole list.
 * Nothing is kept between calls, and the figures are only read.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <utility>

#include "bench_basics.h"

// The swap ratio may equal its target and still be met; the other figures must stay strictly below
// theirs. Sizes are in decimal units, so 400e3 bytes is printed as 400 KB.
const double FIRST_FRAME_TARGET_MS = 500;
const double SWAP_TARGET_RATIO = 1.15;
const double IDLE_TARGET_SHARE = 0.1;
const double WASM_TARGET_BYTES = 400e3;
const double GZIP_TARGET_BYTES = 2e6;

// Needs at least one load, as the copy starts one past the beginning; a list of exactly one gives
// an empty result.
std::vector<page_load> later_loads(const std::vector<page_load> &loads)
{
    return std::vector<page_load>(loads.begin() + 1, loads.end());
}

// The median over the later loads of what `pick` reads from each.
template <typename Pick> static double later_median(const std::vector<page_load> &loads, Pick pick)
{
    // Needs two loads or more to have a value to take the median of, since the first is dropped.
    std::vector<double> values;
    for (const page_load &load : later_loads(loads))
        values.push_back(pick(load));
    return median(values);
}

// The figure's name fills 44 characters and each value 22 after a space, so the second value
// starts 68 characters in. Longer text is not cut: it pushes the rest of its row to the right.
static void print_row(const std::string &figure, const std::vector<std::string> &values, const std::string &target)
{
    printf("%-44s", figure.c_str());
    for (const std::string &value : values)
        printf(" %-22s", value.c_str());
    printf(" %s\n", target.c_str());
}

// The leading space lets the verdict be appended straight to a formatted number or target.
static std::string met(bool is_met)
{
    return is_met ? " met" : " not met";
}

// Keeps the order of `all`, which is also the order in which print_figures fills its cells.
std::vector<std::string> engine_names(const std::vector<engine_figures> &all)
{
    std::vector<std::string> names;
    for (const engine_figures &figures : all)
        names.push_back(engine_name(figures.engine));
    return names;
}

// The heading is a row like the others, the title standing over the figures' names and `last` over
// the targets, so it follows any change to print_row's widths.
static void print_header(const std::vector<std::string> &columns, const char *title, const char *last)
{
    printf("\n");
    print_row(title, columns, last);
}

// When a load had a file in full: the file's own end, or for "*.tar" the
// first theme file's; NaN when it had not.
static double file_end(const page_load &load, const std::string &wanted)
{
    double end = NAN;
    for (const auto &[name, file] : load.files) {
        // The size test comes first so that the subtraction cannot wrap below zero for a short
        // name; a file called just ".tar" does not count as a theme.
        bool theme = wanted == "*.tar" && name.size() > 4 && name.compare(name.size() - 4, 4, ".tar") == 0;
        double at = file["end"].get<double>();
        // Written as "not later or equal" because a comparison with NaN is false: the first match
        // is thus always taken, and after it only an earlier one. Theme files ending at 900, 700
        // and 800 leave 900, then 700, and 700 stays.
        if ((name == wanted || theme) && !(at >= end))
            end = at;
    }
    return end;
}

// What a row of the marks' table reads from one load.
typedef std::function<double(const page_load &)> load_reading;

// Each column's median over its loads of what `read` finds in them (NaN
// where it finds nothing).
static std::vector<double> mark_medians(const load_columns &columns, const load_reading &read)
{
    std::vector<double> medians;
    for (const std::vector<page_load> &loads : columns) {
        // Loads without the mark are left out instead of counting as zero: readings of 100, NaN
        // and 300 give the median of 100 and 300 alone.
        std::vector<double> at;
        for (const page_load &load : loads) {
            double value = read(load);
            if (!std::isnan(value))
                at.push_back(value);
        }
        medians.push_back(at.empty() ? NAN : median(at));
    }
    return medians;
}

// The name is captured by value, since the returned reading outlives this call and may outlive the
// caller's string. A load that never made the mark reads as NaN.
static load_reading page_mark(const std::string &mark)
{
    return [mark](const page_load &load) {
        auto found = load.marks.find(mark);
        return found == load.marks.end() ? NAN : found->second;
    };
}

// Collects every row as a name with its reading, works out all medians, and only then sorts and
// prints, because a row's place depends on its medians. `names` must have one entry per column, in
// the same order.
void print_marks(const load_columns &columns, const std::vector<std::string> &names, const char *title)
{
    std::vector<std::pair<std::string, load_reading>> rows;
    for (const char *file : MARKED_FILES)
        rows.push_back({std::string(file) + " in full", [file](const page_load &load) { return file_end(load, file); }});
    rows.push_back({"the first theme's file in full", [](const page_load &load) { return file_end(load, "*.tar"); }});
    // Starting from PAGE_MARKS gives the expected marks a row even when no load made them; marks
    // met only in the loads join them, and the set drops duplicates.
    std::set<std::string> marks(std::begin(PAGE_MARKS), std::end(PAGE_MARKS));
    for (const std::vector<page_load> &loads : columns)
        for (const page_load &load : loads)
            for (const auto &[mark, at] : load.marks)
                marks.insert(mark);
    for (const std::string &mark : marks)
        rows.push_back({mark, page_mark(mark)});
    rows.push_back({"the first frame with the status lines", [](const page_load &load) { return load.first_ms; }});

    // Sorting pairs of key and row number leaves `rows` and `medians` where they are, so both can
    // still be looked up by the same index.
    std::vector<std::pair<double, size_t>> order;
    std::vector<std::vector<double>> medians;
    for (size_t row = 0; row < rows.size(); row++) {
        medians.push_back(mark_medians(columns, rows[row].second));
        // A row that no column has a value for keeps this key and sorts to the end. NaN never
        // becomes a key, as the sort's comparison could not order it.
        double key = INFINITY;
        for (double value : medians.back())
            if (!std::isnan(value)) {
                // The leftmost column with a value decides: medians of NaN, 420 and 380 place the
                // row at 420.
                key = value;
                break;
            }
        order.push_back({key, row});
    }
    // Stable, so rows with equal keys stay as they were pushed: files, the first theme's file,
    // marks by name, the first frame.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    print_header(names, title, "");
    for (const auto &[key, row] : order) {
        std::vector<std::string> values;
        for (double value : medians[row])
            values.push_back(std::isnan(value) ? "-" : format("%.0f", value));
        print_row(rows[row].first, values, "");
    }
}

// One pass over the engines adds a cell to each row's vector, and the rows are printed after it.
// The wasm and gzip sizes belong to the site and not to an engine, so their rows hold a single
// value.
void print_figures(const std::vector<engine_figures> &all, double wasm_bytes, double gzip_bytes)
{
    print_header(engine_names(all), "figure (medians)", "target");
    std::vector<std::string> first, first_load, offline, offline_first_load, fetched, kept, from_command, site_bytes,
        bodies, transfer, swap, idle;
    // Each flag falls with the first engine that misses and cannot rise again, so the target
    // column says "met" only when no engine missed.
    bool first_met = true, offline_met = true, swap_met = true, idle_met = true;
    for (const engine_figures &figures : all) {
        double first_ms = later_median(figures.loads, [](const page_load &l) { return l.first_ms; });
        // Swaps and idle samples are used in full; only loads have a first entry to drop.
        double swap_ms = median(figures.swaps), idle_share = median(figures.idle);
        first_met = first_met && first_ms < FIRST_FRAME_TARGET_MS;
        swap_met = swap_met && swap_ms / figures.pauses_ms <= SWAP_TARGET_RATIO;
        idle_met = idle_met && idle_share < IDLE_TARGET_SHARE;
        first.push_back(format("%.0f ms", first_ms) + met(first_ms < FIRST_FRAME_TARGET_MS));
        // The browser's first load is shown without a verdict, and no flag takes it into account.
        first_load.push_back(format("%.0f ms", figures.loads[0].first_ms));
        double offline_ms = later_median(figures.offline.loads, [](const page_load &l) { return l.first_ms; });
        offline_met = offline_met && offline_ms < FIRST_FRAME_TARGET_MS;
        offline.push_back(format("%.0f ms", offline_ms) + met(offline_ms < FIRST_FRAME_TARGET_MS));
        offline_first_load.push_back(format("%.0f ms", figures.offline.loads[0].first_ms));
        fetched.push_back(format("%.0f KB", (double)figures.offline.first_visit_bytes / 1e3));
        kept.push_back(format("%.0f KB", (double)figures.offline.kept_bytes / 1e3));
        from_command.push_back(
            format("%.0f ms", later_median(figures.loads, [](const page_load &l) { return l.from_command_ms; })));
        site_bytes.push_back(
            format("%.0f KB", later_median(figures.loads, [](const page_load &l) { return l.site_bytes; }) / 1e3));
        bodies.push_back(format("%.0f KB", later_median(figures.loads, [](const page_load &l) { return l.body_bytes; }) / 1e3));
        transfer.push_back(
            format("%.0f KB", later_median(figures.loads, [](const page_load &l) { return l.transfer_bytes; }) / 1e3));
        // The verdict uses the unrounded ratio: 1.154 prints as 1.15 and is still not met. With
        // pauses of 200 ms, a swap of 220 ms gives 1.10 and is met.
        swap.push_back(format("%.2f (%.1f of %.0f ms)", swap_ms / figures.pauses_ms, swap_ms, figures.pauses_ms) +
                       met(swap_ms / figures.pauses_ms <= SWAP_TARGET_RATIO));
        idle.push_back(format("%.3f", idle_share) + met(idle_share < IDLE_TARGET_SHARE));
    }
    print_row("first frame, later loads", first, format("< %.0f ms", FIRST_FRAME_TARGET_MS) + met(first_met));
    print_row("first frame, the browser's first load", first_load, "");
    print_row("first frame, from the driver's command", from_command, "");
    print_row("first frame, no network, later loads", offline,
              format("< %.0f ms", FIRST_FRAME_TARGET_MS) + met(offline_met));
    print_row("first frame, no network, first load", offline_first_load, "");
    print_row("a first visit fetched (page and worker)", fetched, "");
    print_row("the worker's kept copy holds", kept, "");
    print_row("bytes loaded before it (the site's files)", site_bytes, "");
    print_row("  their bodies as Resource Timing gives", bodies, "");
    print_row("  over the connection, headers too", transfer, "");
    print_row("neighbour swap / its pauses", swap, format("<= %.2f", SWAP_TARGET_RATIO) + met(swap_met));
    print_row("still board: renderers' core share", idle, format("< %.2f", IDLE_TARGET_SHARE) + met(idle_met));
    // A size of zero means no wasm was found, which is said in words instead of as "0 KB".
    std::string wasm = wasm_bytes > 0 ? format("%.0f KB", wasm_bytes / 1e3) : "no .wasm file";
    print_row("the site's wasm (velkor.wasm)", {wasm},
              format("< %.0f KB", WASM_TARGET_BYTES / 1e3) + met(wasm_bytes < WASM_TARGET_BYTES));
    print_row("the site, gzip -9, summed", {format("%.2f MB", gzip_bytes / 1e6)},
              format("< %.0f MB", GZIP_TARGET_BYTES / 1e6) + met(gzip_bytes < GZIP_TARGET_BYTES));
}

void print_phone(const phone_figures &phone)
{
    // The link's rates are kept in bytes per second and turned back into bits here: 200000 times 8
    // is 1.6 Mbit/s down, and 93750 times 8 is 750 kbit/s up.
    printf("\nthe phone profile, in Chromium: %d x %d with touch, %.0f ms latency, %.1f Mbit/s down, %.0f kbit/s "
           "up, the CPU %.0f times slower (the page's fixed work took %.1f times as long); %d loads of each first "
           "theme after the browser's first\n",
           PHONE_W, PHONE_H, PHONE_LATENCY_MS, PHONE_DOWN_BYTES_S * 8 / 1e6, PHONE_UP_BYTES_S * 8 / 1e3,
           PHONE_CPU_SLOWDOWN, phone.cpu_slowdown, PHONE_LOADS);
    // phone.loads is indexed in the order of PHONE_CLOCKS, so names gathered in that order head
    // the right columns.
    std::vector<std::string> themes;
    for (const pinned_clock &clock : PHONE_CLOCKS)
        themes.push_back(clock.theme);
    print_marks(phone.loads, themes, "the phone: the page's marks (ms, medians)");
    std::vector<std::string> first, transfer, site_bytes, from_command;
    for (const std::vector<page_load> &loads : phone.loads) {
        std::vector<double> at, over, had, commanded;
        for (const page_load &load : loads) {
            at.push_back(load.first_ms);
            over.push_back(load.transfer_bytes);
            had.push_back(load.site_bytes);
            commanded.push_back(load.from_command_ms);
        }
        first.push_back(format("%.0f ms", median(at)));
        transfer.push_back(format("%.0f KB", median(over) / 1e3));
        site_bytes.push_back(format("%.0f KB", median(had) / 1e3));
        from_command.push_back(format("%.0f ms", median(commanded)));
    }
    print_header(themes, "the phone, by first theme (medians)", "");
    print_row("first frame after navigation", first, "");
    print_row("first frame, from the driver's command", from_command, "");
    print_row("bytes before it, over the connection", transfer, "");
    print_row("  the site's files the page had by then", site_bytes, "");
    // This load ran once, on the copy pinned for the first clock, so the row has one value and
    // names its theme at the end instead of filling the theme columns.
    print_row("first frame, the browser's first load", {format("%.0f ms", phone.browser_first.first_ms)},
              std::string("(") + PHONE_CLOCKS[0].theme + ")");
    printf("\n");
    print_row("the phone: a first visit fetched", {format("%.0f KB", (double)phone.first_visit_bytes / 1e3)},
              std::string("(first theme ") + PHONE_CLOCKS[LIGHTHOUSE_THEME].theme + "; the page and the worker)");
    print_row("the site's files, summed", {format("%.0f KB", (double)phone.site_bytes / 1e3)}, "");
    // Must be asked before the failure: without an audit the failure text is empty too, and the
    // medians below would have no runs to work on.
    if (!phone.audited) {
        printf("\nno Lighthouse (VELKOR_LIGHTHOUSE names its command; scripts/web-bench installs it)\n");
        return;
    }
    // A failure in a later run ends the report here as well, although earlier runs left their
    // reports in phone.lighthouse; the medians below therefore stand for the full LIGHTHOUSE_RUNS.
    if (!phone.lighthouse_failure.empty()) {
        printf("\nLighthouse could not score the page: %s\n", phone.lighthouse_failure.c_str());
        return;
    }
    printf("\nLighthouse, mobile (first theme %s), medians of %d runs (each run's):\n",
           PHONE_CLOCKS[LIGHTHOUSE_THEME].theme, LIGHTHOUSE_RUNS);
    for (const char *category : LIGHTHOUSE_CATEGORIES) {
        std::vector<double> scores;
        std::string each;
        for (const lighthouse_report &run : phone.lighthouse) {
            scores.push_back(run.scores.at(category));
            // The separator is chosen while `each` is still without this score, so scores of 61,
            // 80 and 75 become "61, 80, 75", in the order of the runs.
            each += format(each.empty() ? "%.0f" : ", %.0f", scores.back());
        }
        print_row(std::string("  ") + category, {format("%.0f", median(scores))}, "(" + each + ")");
    }
    // The run whose performance score is the median's tells where it went.
    std::vector<lighthouse_report> runs = phone.lighthouse;
    // Sorts a copy, as `phone` is const and its reports stay in the order they were run.
    std::sort(runs.begin(), runs.end(), [](const lighthouse_report &a, const lighthouse_report &b) {
        return a.scores.at("performance") < b.scores.at("performance");
    });
    // With three runs the index is 1: performance scores of 80, 61 and 75 sort to 61, 75, 80, and
    // the run with 75 is shown.
    const lighthouse_report &middle = runs[runs.size() / 2];
    printf("the run with the median performance score:\n");
    for (const auto &[title, value] : middle.timings)
        printf("  %s: %s\n", title.c_str(), value.c_str());
    for (const std::string &shortfall : middle.shortfalls)
        printf("  short of full marks: %s\n", shortfall.c_str());
}

// Writes one flat array in which each load carries its engine's name and whether it was the
// browser's first, so a reader can leave those out as the medians do. The loads without a network
// are not among them.
void write_loads(const std::vector<engine_figures> &all, const phone_figures *phone, const std::string &path)
{
    json loads = json::array();
    auto add = [&](const std::string &engine, const page_load &load, bool first) {
        loads.push_back({{"engine", engine}, {"browser_first_load", first}, {"first_ms", load.first_ms},
                         {"from_command_ms", load.from_command_ms}, {"marks", load.marks}, {"files", load.files}});
    };
    for (const engine_figures &figures : all)
        for (size_t i = 0; i < figures.loads.size(); i++)
            add(engine_name(figures.engine), figures.loads[i], i == 0);
    // The phone's first load comes from its own field, so it alone is flagged; all loads listed by
    // theme are later ones.
    if (phone) {
        add(std::string("Chromium as a phone, ") + PHONE_CLOCKS[0].theme, phone->browser_first, true);
        for (size_t theme = 0; theme < PHONE_THEMES; theme++)
            for (const page_load &load : phone->loads[theme])
                add(std::string("Chromium as a phone, ") + PHONE_CLOCKS[theme].theme, load, false);
    }
    // The unnamed stream is flushed and closed at the end of this statement, so the file is
    // complete when the function returns. An existing file is replaced.
    std::ofstream(path) << loads.dump(1) << "\n";
}
