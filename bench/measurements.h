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

/// The sign-in sheet of a session, written as a PDF against Qt writing the same pages as they come.
struct PdfWriting {
    int pages = 0;
    Figure time;
};
PdfWriting measure_pdf_writing(PlainSite& site, int rounds_of_writing);

/// The sign-in sheet of a small site whose first group's names are each 30,000 characters in five scripts, written as a
/// PDF against the same sheet with names half as long: the time grows no faster than the names.
Figure measure_long_names();

/// How far the peak resident memory rises above where it stood while that sheet is written with so many copies, in
/// MiB, by the program or by Qt's own PDF writer. Only a process that has done nothing else shows it: one that has,
/// writes into freed heap that is still resident.
double pdf_memory_rise(PlainSite& site, int copies, bool as_qt_writes = false);

Figure measure_import();

/// Prints the chi-square of group against room in both modes beside what a fair draw gives.
void report_fairness();

}  // namespace pavex::bench
