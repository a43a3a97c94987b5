/*
 * Times the reading of a 30,000-row workbook against the time that a Python script prints; the
 * script runs once, so every round has the same reference.
 */
#include <QProcess>

#include "measurements.h"
#include "platform/files/table_file.h"

namespace pavex::bench {

Figure measure_import() {
    const QTemporaryDir folder;
    const QString path = folder.filePath("roster.xlsx");
    QProcess python;
    python.start("/usr/bin/python3", {PAVEX_BENCH_DIR "/import_reference.py", path});
    // The script must end before the first round, as it is handed the path that the rounds read.
    python.waitForFinished(-1);
    const double reference = python.readAllStandardOutput().trimmed().toDouble();

    return measure("read 30,000 rows of .xlsx", 0.5, [&] {
        const auto read = [&] {
            const auto rows = read_table(path, 3);
            require(rows && rows->size() == 30000, "the workbook is made and read");
        };
        return Sample{milliseconds_of(read), reference};
    });
}

}  // namespace pavex::bench
