#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "forms/sessions.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace pavex {

/// The program's real windows on a freshly delivered database file, worked as an operator would.
class Site : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Stores the room counts of the first sessions and groups 甲1/乙1, 甲2/乙2, ... that take part in all of them.
    void prepare(const std::vector<int>& rooms, int groups);
    void start();
    MainWindow& window() { return *application->main_window(); }

    /// Writes and reads through a connection of the test's own. Rows come as "a,b;c,d".
    void sql(const std::string& statement);
    QString query(const std::string& statement);

    template <class Control = QWidget>
    Control* find(const char* name) {
        return window().findChild<Control*>(name);
    }
    /// The rows of the named DataWindow; a test that names none fails here instead of crashing.
    DataStore& rows(const char* name) {
        auto* grid = find<DataWindow>(name);
        if (grid == nullptr) throw std::invalid_argument(std::string("no DataWindow is named ") + name);
        return grid->rows();
    }

    /// Brings the control's page to the front and clicks through the window, as the mouse does.
    void click(QWidget* control, QPoint at = {});
    void click(const char* name) { click(find(name)); }
    void click_cell(const char* grid, int row, int column);
    void choose(const char* list, int item);
    /// Types into whatever has the focus; \t, \n and \e are Tab, Enter and Esc.
    static void type(const QString& text);
    void enter(const char* field, const QString& text);

    /// Works the next modal window when it opens, and closes it if it is still open after that.
    void in_dialog(const std::function<void(QWidget&)>& work);
    void pick_file(const QString& path);
    void click_with_password(const char* button, const QString& password = "40261937");
    void draw(int session_item);
    /// Prints the sign-in sheet of the first session to a PDF through the print dialog, and answers its text as a
    /// viewer reads it.
    QString printed_sign_in_sheet(const QString& path);
    /// Prints copies of the chosen session's sign-in sheet over the file through the print dialog, answers the question
    /// about replacing it, and answers what the operator is told then.
    QString printed_copies(const QString& path, int copies);

    /// The texts of the messages since the last call, joined by "|"; a database error as its title.
    QString said() { return std::exchange(messages_, {}).join('|'); }

    QTemporaryDir root;
    QString folder = root.filePath("考点 a;b'c}d");
    Installation installation{.database_password = "", .initial_lock_password = "40261937"};
    Transaction other;
    std::unique_ptr<Application> application;
    bool answer = true;

private:
    QStringList messages_;
    std::unique_ptr<QObject> pending_dialogs_ = std::make_unique<QObject>();
};

}  // namespace pavex
