/*
 * Starts the program past three checks, each of which ends it with EXIT_FAILURE: another running
 * instance, an installation that can't be read, and a main window that could not be brought up.
 */
#include <QApplication>
#include <QDir>
#include <cstdlib>

#include "app/application.h"
#include "platform/system/single_instance.h"
#include "state/messages.h"

int main(int /*argc*/, char* argv[]) {
    using namespace pavex;

    // Arguments make no difference to the program, so Qt gets none to read either.
    int program_name_only = 1;
    const QApplication qt(program_name_only, argv);
    set_up_application();

    const SingleInstance instance(QApplication::applicationName());
    if (instance.another_is_running()) {
        stop_notice("本程序已经运行!", "注意");
        return EXIT_FAILURE;
    }

    const auto installation = read_installation(QApplication::applicationDirPath());
    if (!installation) {
        stop_notice(installation.error());
        return EXIT_FAILURE;
    }

    // Declared last and so destroyed first: the window and the connection end while the
    // QApplication still exists.
    const Application application(*installation, QDir::currentPath());
    return application.main_window() ? QApplication::exec() : EXIT_FAILURE;
}
