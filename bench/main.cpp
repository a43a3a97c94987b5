// Prints the tables of docs/performance.md.

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <cstdio>

#include "app/application.h"
#include "measurements.h"

namespace pavex::bench {
namespace {

constexpr int full_site_groups = 1200;
constexpr int limit_site_groups = 32767;
constexpr double allowed_growth = 45;
constexpr double allowed_mebibytes = 300;
/// What a hundred copies of a sheet may add to the memory that writing one copy takes, in MiB.
constexpr double allowed_rise_for_copies = 40;

const char* verdict(double value, double allowed) {
    return value <= allowed ? "met" : "MISSED";
}

void print_heading(const char* title, const char* reference) {
    std::printf("\n| %-36s | %7s | %7s | %9s | %5s | %7s | %-6s |\n", title, "median", "worst", reference, "ratio",
                "at most", "");
    std::puts("|--------------------------------------|--------:|--------:|----------:|------:|--------:|--------|");
}

void print(const Figure& figure) {
    const double ratio = figure.median.own / figure.median.reference;
    std::printf("| %-36s | %7.1f | %7.1f | %9.1f | %5.2f | %7g | %-6s |\n", qUtf8Printable(figure.work),
                figure.median.own, figure.worst, figure.median.reference, ratio, figure.allowed_ratio,
                verdict(ratio, figure.allowed_ratio));
}

void print_growth(Figure at_limit, const Figure& at_full_site) {
    at_limit.median.reference = at_full_site.median.own;
    at_limit.allowed_ratio = allowed_growth;
    print(at_limit);
}

constexpr const char* pdf_memory_option = "--pdf-memory";
/// Groups of the site whose names are in many scripts: a sign-in sheet of about 500 pages.
constexpr int scripts_site_groups = 20000;

/// A site's names as a fresh process is told them, in the order of `PlainSite::Names`.
const QStringList names_options = {"plain", "own-text", "scripts"};

/// Has a fresh copy of the benchmark write the sheet of a site with so many copies, by the program or as Qt alone
/// writes it, for a memory rise that no work before it has made room for.
double pdf_memory_rise_in_fresh_process(int copies, PlainSite::Names names, bool as_qt_writes = false) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments = {pdf_memory_option, QString::number(copies), names_options[static_cast<int>(names)]};
    if (as_qt_writes) arguments << "qt";
    process.start(QCoreApplication::applicationFilePath(), arguments);
    require(process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            "the fresh process writes the PDF");
    bool read = false;
    const double rise = QString::fromLatin1(process.readAllStandardOutput()).trimmed().toDouble(&read);
    require(read, "the fresh process reports the memory rise");
    return rise;
}

/// The part of a fresh process: it prints the rise alone, for the parent to read.
void report_pdf_memory_rise(const QStringList& arguments) {
    const auto names = static_cast<PlainSite::Names>(names_options.indexOf(arguments[3]));
    PlainSite site(names == PlainSite::Names::ManyScripts ? scripts_site_groups : full_site_groups, names);
    std::printf("%.1f\n", pdf_memory_rise(site, arguments[2].toInt(), arguments.size() > 4 && arguments[4] == "qt"));
}

void print_pdf_time(const char* site, const PdfWriting& writing) {
    Figure figure = writing.time;
    figure.work = QString("%1, %2 pages").arg(site).arg(writing.pages);
    print(figure);
}

void report_pdf_writing() {
    // After the other work, so that the peak memory over it stays what it was.
    PlainSite full_site(full_site_groups);
    const PdfWriting at_full_site = measure_pdf_writing(full_site, rounds);
    PlainSite own_text_site(full_site_groups, PlainSite::Names::EveryThirdOwnText);
    const PdfWriting with_own_texts = measure_pdf_writing(own_text_site, rounds);
    PlainSite limit_site(limit_site_groups);
    const PdfWriting at_limit_site = measure_pdf_writing(limit_site, 3);

    print_heading("a sheet's PDF (ms)", "Qt alone");
    print_pdf_time("full site", at_full_site);
    print_pdf_time("third lines own text", with_own_texts);
    print_pdf_time("limit site", at_limit_site);
    print_heading("a sheet with long names (ms)", "half long");
    print(measure_long_names());
    print_heading("a sheet's PDF, memory rise (MiB)", "1 copy");
    for (const auto names : {PlainSite::Names::Plain, PlainSite::Names::EveryThirdOwnText}) {
        const double rise_for_one = pdf_memory_rise_in_fresh_process(1, names);
        const double rise_for_hundred = pdf_memory_rise_in_fresh_process(100, names);
        std::printf("| %-36s | %7.1f | %7s | %9.1f | %5s | %7.0f | %-6s |\n",
                    names == PlainSite::Names::Plain ? "full site, 100 copies" : "third lines own text, 100 copies",
                    rise_for_hundred, "", rise_for_one, "", allowed_rise_for_copies,
                    verdict(rise_for_hundred - rise_for_one, allowed_rise_for_copies));
    }
    std::puts("");
}

/// The sheet of a site whose names are in 31 scripts, in three rounds beside Qt, and the memory that writing it takes
/// beyond what Qt's writing of it takes.
void report_pdf_in_many_scripts() {
    PlainSite site(scripts_site_groups, PlainSite::Names::ManyScripts);
    const PdfWriting writing = measure_pdf_writing(site, 3);
    const double rise = pdf_memory_rise_in_fresh_process(1, PlainSite::Names::ManyScripts);
    const double qt_rise = pdf_memory_rise_in_fresh_process(1, PlainSite::Names::ManyScripts, true);
    print_heading("a sheet's PDF (ms)", "Qt alone");
    print_pdf_time("31 scripts", writing);
    print_heading("a sheet's PDF, memory rise (MiB)", "Qt alone");
    std::printf("| %-36s | %7.1f | %7s | %9.1f | %5s | %7.0f | %-6s |\n\n", "31 scripts, 1 copy", rise, "", qt_rise, "",
                allowed_rise_for_copies, verdict(rise - qt_rise, allowed_rise_for_copies));
}

void report_speed() {
    PlainSite full_site(full_site_groups);
    const StartUp start = measure_start_up(full_site);
    const std::vector<Figure> work = measure_window_work(full_site);
    print_heading("full site (ms)", "reference");
    print(start.time);
    print(start.memory);
    for (const Figure& figure : work) print(figure);
    print(measure_import());

    PlainSite limit_site(limit_site_groups);
    print_heading("limit site (ms)", "full site");
    print_growth(measure_start_up(limit_site).time, start.time);
    const std::vector<Figure> work_at_limit = measure_window_work(limit_site);
    for (std::size_t index = 0; index < work.size(); ++index) print_growth(work_at_limit[index], work[index]);

    QFile status("/proc/self/status");
    require(status.open(QIODevice::ReadOnly), "the process has a status");
    const double peak = peak_memory(status.readAll());
    std::printf("\npeak memory over all this work: %.0f MiB, at most %.0f: %s\n\n", peak, allowed_mebibytes,
                verdict(peak, allowed_mebibytes));
}

}  // namespace
}  // namespace pavex::bench

int main(int argc, char* argv[]) {
    const QApplication qt(argc, argv);
    pavex::set_up_application();
    if (const QStringList arguments = QCoreApplication::arguments();
        arguments.size() >= 4 && arguments[1] == pavex::bench::pdf_memory_option) {
        pavex::bench::report_pdf_memory_rise(arguments);
        return 0;
    }
    // "--pdf-scripts" measures the sheet of about 500 pages in 31 scripts alone.
    if (QCoreApplication::arguments().contains("--pdf-scripts")) {
        pavex::bench::report_pdf_in_many_scripts();
        return 0;
    }
    // "--pdf" measures the sheets' PDFs alone.
    const bool is_pdf_only = QCoreApplication::arguments().contains("--pdf");
    if (!is_pdf_only) pavex::bench::report_speed();
    pavex::bench::report_pdf_writing();
    if (!is_pdf_only) pavex::bench::report_fairness();
}
