/*
 * Times how long the real program and a bare Qt window take to paint, and reads the peak memory of
 * each. Both run as processes of their own, with the first_paint plugin loaded through the
 * environment; it prints the process's status after the first paint and ends the process.
 */
#include <QCoreApplication>
#include <QProcess>

#include "measurements.h"

namespace pavex::bench {
namespace {

struct Start {
    double milliseconds = 0;
    double mebibytes = 0;
};

Start start(const QString& program, const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_PLUGIN_PATH", PAVEX_PLUGIN_DIR);
    environment.insert("QT_QPA_GENERIC_PLUGINS", "first_paint");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);

    const double milliseconds = milliseconds_of([&] {
        process.start(QCoreApplication::applicationDirPath() + '/' + program);
        // The clock stops at the first output, which the plugin sends only once a widget has been
        // painted.
        process.waitForReadyRead();
    });
    process.waitForFinished();
    require(process.exitCode() == 0, "the program shows its main window");
    return {milliseconds, peak_memory(process.readAllStandardOutput())};
}

}  // namespace

StartUp measure_start_up(const PlainSite& site) {
    std::vector<Sample> times;
    std::vector<Sample> memories;
    for (int round = 0; round < rounds; ++round) {
        // The two take turns, so that a slow spell of the machine weighs on both.
        const Start bare = start("pavex-bare-window", site.folder());
        const Start own = start("pavex", site.folder());
        times.push_back({own.milliseconds, bare.milliseconds});
        memories.push_back({own.mebibytes, bare.mebibytes});
    }
    return {summarise("start to the painted window", 2, times), summarise("memory at the start (MiB)", 2, memories)};
}

}  // namespace pavex::bench
