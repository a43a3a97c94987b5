/*
 * Prints how far two draw modes stray from a fair spread of rooms over groups, and how fast a
 * workbook of 30,000 rows is read. The draws are counted in a table of group against room, and the
 * chi-square is worked out over its cells. A Python script is handed the path first and prints its
 * own time, then the same path is read here. Only the import decides the exit code.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "draw/modes.h"
#include "platform/files/table_file.h"

namespace pavex {
namespace {

constexpr int groups = 120;
constexpr int draws = 24000;

/// Prints the chi-square of group against room beside what a fair draw gives.
void report_fairness(const char* mode, const std::function<Assignment()>& draw, double fair, double deviation) {
    std::vector<int> counts(groups * groups);
    for (int round = 0; round < draws; ++round) {
        const Assignment drawn = draw();
        // The table is flat: group 2 in room 5 counts in cell 2 * 120 + 5 - 1 = 244, so rooms must
        // run from 1 to 120.
        for (int group = 0; group < groups; ++group) ++counts[group * groups + drawn.results[group] - 1];
    }
    // 24000 / 120 = 200 draws are expected in each cell.
    const double share = 1.0 * draws / groups;
    double chi_square = 0;
    for (const int count : counts) chi_square += (count - share) * (count - share) / share;
    std::printf("%s, %d groups and rooms, %d draws: chi-square %.0f; fair is %.0f +- %.0f\n", mode, groups, draws,
                chi_square, fair, deviation);
}

void report_fairness() {
    const std::vector<EarlierRooms> fresh(groups);
    const Rooms rooms{1, groups};
    const double fair = groups * (groups - 1);
    // Mode 1 draws one number, which shows in every row of the table; mode 2 draws a whole permutation.
    report_fairness(
        "mode 1", [&] { return draw_in_group_order(fresh, rooms, system_rand); }, fair,
        groups * std::sqrt(2.0 * (groups - 1)));
    // For whole permutations, 119 * 119 free cells scaled by 120 / 119 give the same mean, 14280,
    // with a deviation of 120 * sqrt(2), about 170.
    report_fairness(
        "mode 2", [&] { return draw_each_room(fresh, rooms, groups, system_rand); }, fair, groups * std::sqrt(2.0));
}

bool report_import() {
    const QTemporaryDir folder;
    const QString path = folder.filePath("roster.xlsx");
    QProcess reference;
    reference.start("/usr/bin/python3", {PAVEX_BENCH_DIR "/import_reference.py", path});
    // -1 waits without a time limit, so that the script has ended before its path is read.
    reference.waitForFinished(-1);

    double best_ms = INFINITY;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto rows = read_table(path, 3);
        if (!rows || rows->size() != 30000) return false;
        best_ms = std::min(best_ms, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("reading 30,000 rows of .xlsx: %.0f ms; openpyxl read-only %.0f ms\n", best_ms,
                reference.readAllStandardOutput().trimmed().toDouble());
    return true;
}

}  // namespace
}  // namespace pavex

int main(int argc, char* argv[]) {
    const QCoreApplication qt(argc, argv);
    pavex::report_fairness();
    if (pavex::report_import()) return 0;
    std::fputs("the workbook could not be made or read\n", stderr);
    return 1;
}
