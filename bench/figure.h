#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace pavex::bench {

/// One round of some work, and of its reference right beside it.
struct Sample {
    double own = 0;
    double reference = 0;
};

/// What several rounds came to.
struct Figure {
    QString work;
    double allowed_ratio = 0;
    Sample median;
    double worst = 0;
};

constexpr int rounds = 11;

Figure summarise(const QString& work, double allowed_ratio, const std::vector<Sample>& samples);
Figure measure(const QString& work, double allowed_ratio, const std::function<Sample()>& round);

double milliseconds_of(const std::function<void()>& work);

/// A process's peak resident memory in MiB, from the text of its status file.
double peak_memory(const QString& status);

/// Ends the benchmark unless the work that was timed really happened.
void require(bool condition, const char* what);

}  // namespace pavex::bench
