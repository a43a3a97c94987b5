/*
 * Turns timed rounds into figures: measure runs a piece of work round after round, and summarise
 * reduces the samples to the medians and the worst own value.
 */
#include "figure.h"

#include <QRegularExpression>
#include <algorithm>
#include <chrono>

namespace pavex::bench {

Figure summarise(const QString& work, double allowed_ratio, const std::vector<Sample>& samples) {
    std::vector<double> own;
    std::vector<double> reference;
    for (const Sample& sample : samples) {
        own.push_back(sample.own);
        reference.push_back(sample.reference);
    }
    // Each column is sorted by itself, so the two medians may come from different rounds. There
    // must be at least one sample; 11 of them give index 5.
    std::sort(own.begin(), own.end());
    std::sort(reference.begin(), reference.end());
    const std::size_t middle = samples.size() / 2;
    return {work, allowed_ratio, {own[middle], reference[middle]}, own.back()};
}

Figure measure(const QString& work, double allowed_ratio, const std::function<Sample()>& round) {
    std::vector<Sample> samples(rounds);
    std::ranges::generate(samples, round);
    return summarise(work, allowed_ratio, samples);
}

double milliseconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double peak_memory(const QString& status) {
    const QRegularExpressionMatch kibibytes = QRegularExpression(R"(VmHWM:\s*(\d+))").match(status);
    require(kibibytes.hasMatch(), "the status tells the peak memory");
    // Linux gives the value in KiB: 204800 becomes 200 MiB.
    return kibibytes.captured(1).toDouble() / 1024;
}

void require(bool condition, const char* what) {
    if (!condition) qFatal("the benchmark expected that %s", what);
}

}  // namespace pavex::bench
