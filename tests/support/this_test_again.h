#pragma once

#include <QProcess>
#include <QProcessEnvironment>

namespace pavex {

/// Runs the test at hand again in a process of its own, with `environment` and its output channels as `channels`
/// says, for at most `most_milliseconds`; its exit code, or -1 where it didn't end by itself.
int run_this_test_again(const QProcessEnvironment& environment, QProcess::ProcessChannelMode channels,
                        int most_milliseconds);

}  // namespace pavex
