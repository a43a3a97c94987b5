/*
 * Counts how often each of 120 groups gets each of 120 rooms over 24,000 draws in either mode, and
 * prints the chi-square beside the mean and deviation of a fair draw. Nothing is judged here: the
 * reader compares the figures.
 */
#include <cmath>
#include <cstdio>

#include "draw/modes.h"
#include "measurements.h"

namespace pavex::bench {
namespace {

constexpr int groups = 120;
constexpr int draws = 24000;

void report_mode(const char* mode, const std::function<Assignment()>& draw, double fair, double deviation) {
    std::vector<int> counts(groups * groups);
    for (int round = 0; round < draws; ++round) {
        const Assignment drawn = draw();
        for (int group = 0; group < groups; ++group) ++counts[group * groups + drawn.results[group] - 1];
    }
    const double share = 1.0 * draws / groups;
    double chi_square = 0;
    for (const int count : counts) chi_square += (count - share) * (count - share) / share;
    std::printf("%s, %d groups and rooms, %d draws: chi-square %.0f; fair is %.0f +- %.0f\n", mode, groups, draws,
                chi_square, fair, deviation);
}

}  // namespace

void report_fairness() {
    const std::vector<EarlierRooms> fresh(groups);
    const Rooms rooms{1, groups};
    // One number shown in 120 rows makes the total 120 times one row's chi-square of 119 degrees
    // of freedom: mean 120 * 119 = 14280, deviation 120 * sqrt(238), about 1851.
    const double fair = groups * (groups - 1);
    // Mode 1 draws one number, which shows in every row of the table; mode 2 draws a whole permutation.
    report_mode(
        "mode 1", [&] { return draw_in_group_order(fresh, rooms, system_rand); }, fair,
        groups * std::sqrt(2.0 * (groups - 1)));
    report_mode(
        "mode 2", [&] { return draw_each_room(fresh, rooms, groups, system_rand); }, fair, groups * std::sqrt(2.0));
}

}  // namespace pavex::bench
