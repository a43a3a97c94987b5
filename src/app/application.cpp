/*
 * Sets up the process, then ties one database connection to the life of the main window. The
 * constructor fills the global path and lock password, connects, builds the window and shows it
 * only once its pages are filled. If connecting or filling fails, no window remains and the
 * operator gets the same notice.
 */
#include "app/application.h"

#include <QApplication>
#include <QDir>

#include "platform/db/connect_string.h"
#include "platform/system/saved_file.h"
#include "platform/ui/desktop.h"
#include "settings/password_windows.h"
#include "state/form_functions.h"
#include "state/messages.h"

namespace pavex {
namespace {

QString connect_string(const QString& password) {
    return "DRIVER=Microsoft Access Driver (*.mdb);UID=admin;PWD=" + quote_connect_value(password) +
           ";UserCommitSync=Yes;Threads=3;SafeTransactions=0;PageTimeout=5;MaxScanRows=8;MaxBufferSize=2048;"
           "FIL=MS Access;DriverId=281;DefaultDir=" +
           quote_connect_value(sys_path) + ";DBQ=" + quote_connect_value(QDir(sys_path).filePath(database_file_name)) +
           ';';
}

}  // namespace

void set_up_application() {
    QApplication::setApplicationName("pavex");
    let_writes_past_the_size_limit_fail();
    QApplication::setWindowIcon(QIcon(QPixmap(":/pavex.png", "PNG")));
    set_up_desktop();
    define_form_functions();
}

Application::Application(const Installation& installation, const QString& data_folder) {
    // Must come before the connection, since connect_string reads sys_path for both the default
    // folder and the database file.
    sys_path = data_folder;
    initial_lock_password = installation.initial_lock_password;
    if (sqlca.connect(connect_string(installation.database_password))) {
        w_main = std::make_unique<MainWindow>();
        if (w_main->fill_pages()) {
            w_main->show();
            return;
        }
        w_main.reset();
    }
    notice("无法连接数据库，系统无法运行！");
}

Application::~Application() {
    // The window goes first, while the connection its pages work on is still open.
    w_main.reset();
    sqlca.disconnect();
}

}  // namespace pavex
