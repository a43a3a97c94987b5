#pragma once

#include "figure.h"
#include "plain_site.h"

namespace pavex::bench {

struct StartUp {
    Figure time;
    Figure memory;
};

/// Starts the real executable on the site, and a bare Qt window in turn with it.
StartUp measure_start_up(const PlainSite& site);

/// Works the program's real windows on the site: the commands that store, and the clicks that show something.
std::vector<Figure> measure_window_work(PlainSite& site);

Figure measure_import();

/// Prints the chi-square of group against room in both modes beside what a fair draw gives.
void report_fairness();

}  // namespace pavex::bench
