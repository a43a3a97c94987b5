#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/application.h"

int main(int argc, char* argv[]) {
    // Nothing of the user's takes part: no display, no printer, no settings.
    const QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) qputenv(name, home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("CUPS_SERVER", "/nonexistent");

    testing::InitGoogleTest(&argc, argv);
    const QApplication qt(argc, argv);
    pavex::set_up_application();
    return RUN_ALL_TESTS();
}
