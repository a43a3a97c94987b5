#include "support/this_test_again.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace pavex {

int run_this_test_again(const QProcessEnvironment& environment, QProcess::ProcessChannelMode channels,
                        int most_milliseconds) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(channels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    // Bounded only so that a copy that hangs fails its test rather than holding up the run.
    if (!child.waitForFinished(most_milliseconds)) child.kill();
    child.waitForFinished();
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

}  // namespace pavex
