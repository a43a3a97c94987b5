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

/// The sign-in sheet of a session, written as a PDF against Qt writing the same pages as they come, and the peak
/// memory that writing adds, in MiB, for one copy and for a hundred.
struct PdfWriting {
    int pages = 0;
    Figure time;
    double rise_for_one = 0;
    double rise_for_hundred = 0;
};
PdfWriting measure_pdf_writing(PlainSite& site, int rounds_of_writing);

Figure measure_import();

/// Prints the chi-square of group against room in both modes beside what a fair draw gives.
void report_fairness();

}  // namespace pavex::bench
