// The driver's report: the tables of medians, each figure beside its target,
// "met" or "not met", and every load written out as JSON for a closer look.
#pragma once

#include <string>
#include <vector>

#include "engine_measure.h"
#include "phone_profile.h"

// Loads in columns: an engine's later loads, or a first theme's on the phone.
typedef std::vector<std::vector<page_load>> load_columns;

// The loads after the browser's first.
std::vector<page_load> later_loads(const std::vector<page_load> &loads);

std::vector<std::string> engine_names(const std::vector<engine_figures> &all);

// Where each column's first frame went: the navigation's start after the
// driver's command, each file's arrival and every mark the page made, as
// medians of the loads in ms since the navigation's start, in the order
// they came in the first column that made them ("-" where a column made
// none).
void print_marks(const load_columns &columns, const std::vector<std::string> &names, const char *title);

// Each engine's medians beside their targets, and the site's sizes.
void print_figures(const std::vector<engine_figures> &all, double wasm_bytes, double gzip_bytes);

// The phone's figures: each first theme's medians and the page's marks on
// the way, the first visit's bytes against the site's, Lighthouse's scores.
void print_phone(const phone_figures &phone);

// Every load's marks and files, for a closer look than the medians give
// (VELKOR_WEB_BENCH_LOADS names the file); `phone` may be null.
void write_loads(const std::vector<engine_figures> &all, const phone_figures *phone, const std::string &path);
