/*
 * Gives each test a freshly delivered database, a second connection to it and the program itself,
 * worked through its windows. Controls are found by name and get real mouse, key and input method
 * events, so focus and tab pages behave as for a user. Messages are answered by a callback that
 * also records them. Modal dialogs block the click that opens them, so their handling is set up
 * before that click.
 */
#include "support/site.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include "delivered_database.h"
#include "platform/db/connect_string.h"
#include "state/messages.h"

namespace pavex {

void Site::SetUp() {
    ASSERT_TRUE(deliver_database(folder, installation));
    ASSERT_TRUE(other.connect("PWD=" + quote_connect_value(installation.database_password) +
                              ";DBQ=" + quote_connect_value(folder + "/pavex.mdb")));
    set_message_answerer([this](const Message& message) {
        // A database error is kept by its title alone, so a test can expect it whatever its cause.
        messages_ << (message.title == "数据库错误" ? message.title : message.text);
        return answer;
    });
}

void Site::TearDown() {
    // The program goes first and takes its own windows along; only what is left is deleted after
    // it. The answerer holds this fixture's address, so it is replaced before the fixture ends.
    application.reset();
    qDeleteAll(QApplication::topLevelWidgets());
    set_message_answerer({});
}

void Site::prepare(const std::vector<int>& rooms, int groups) {
    int session = 0;
    for (const int count : rooms) sql(of_session("update t_kdxx set kc# = ", ++session) + std::to_string(count));
    // Four groups give 甲1 and 乙1 to 甲4 and 乙4. The first row comes before the limit is checked, so
    // groups must be at least 1.
    sql("with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(groups) +
        ") insert into t_pavex (xh, xm1, xm2) select i, '甲' || i, '乙' || i from n");
    for (const int each : sessions) sql(of_session("update t_pavex set cq# = '1', by# = '0'", each));
}

void Site::start() {
    // The old program is gone before a new one opens the same database, so a second start() is a
    // restart.
    application.reset();
    application = std::make_unique<Application>(installation, folder);
    if (application->main_window()) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }
}

void Site::sql(const std::string& statement) {
    const auto outcome = other.commit_after(other.define(statement));
    ASSERT_TRUE(outcome) << outcome.error().text.toStdString();
}

QString Site::query(const std::string& statement) {
    const auto records = other.select(statement);
    if (!records) return records.error().text;
    QStringList lines;
    for (const Record& record : *records) {
        QStringList cells;
        for (const Value& value : record) cells << value.text();
        lines << cells.join(',');
    }
    return lines.join(';');
}

void Site::click(QWidget* control, QPoint at) {
    // The click is sent to the window at a position, not to the control, so the control's page
    // must be in front. A null point, which (0, 0) also is, means the control's centre.
    auto* tabs = find<QTabWidget>("tab_1");
    for (int page = 0; page < tabs->count(); ++page) {
        if (tabs->widget(page)->isAncestorOf(control)) tabs->setCurrentIndex(page);
    }
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::mouseClick(window().windowHandle(), Qt::LeftButton, {},
                      control->mapTo(&window(), at.isNull() ? control->rect().center() : at));
}

void Site::click_cell(const char* grid, int row, int column) {
    auto* view = find(grid)->findChild<QTableView*>();
    const int x = view->columnViewportPosition(column) + 20;
    // Row 0 is the header and the records count from 1, so row 2 is the view's row 1.
    if (row == 0) return click(view->horizontalHeader(), {x, 10});
    click(view->viewport(), {x, view->rowViewportPosition(row - 1) + 10});
}

void Site::choose(const char* list, int item) {
    auto* box = find<QComboBox>(list);
    box->setCurrentIndex(item);
    // Setting the index does not emit this signal, which Qt keeps for a user's choice.
    emit box->activated(item);
}

void Site::type(const QString& text) {
    for (const QChar character : text) {
        // Asked anew for each character, as a typed Tab moves the focus.
        QWidget* focus = QApplication::focusWidget();
        if (character.unicode() < 128) {
            QTest::keyClick(focus, character == '\n' ? '\r' : character.toLatin1());
            continue;
        }
        QInputMethodEvent composing("pin", {});
        QApplication::sendEvent(focus, &composing);
        QInputMethodEvent word;
        word.setCommitString(character);
        QApplication::sendEvent(focus, &word);
    }
}

void Site::enter(const char* field, const QString& text) {
    click(field);
    find<QLineEdit>(field)->selectAll();
    type(text);
}

void Site::in_dialog(const std::function<void(QWidget&)>& work) {
    auto* timer = new QTimer(pending_dialogs_.get());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, work] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isActiveWindow()) return;
        // Stopped before the work, which may open a further dialog whose event loop would fire
        // this timer again.
        timer->stop();
        work(*dialog);
        // A dialog left open would keep the click that opened it from returning.
        if (dialog->isVisible()) dialog->reject();
    });
    timer->start(1);
}

void Site::pick_file(const QString& path) {
    in_dialog([path](QWidget& dialog) {
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(path);
        // QFileDialog has accept() protected, QDialog public; the call is virtual and still
        // reaches the file dialog's own.
        static_cast<QDialog&>(dialog).accept();
    });
}

void Site::click_with_password(const char* button, const QString& password) {
    in_dialog([password](QWidget&) { type(password + '\n'); });
    click(button);
    // Deletes a timer that met no dialog, before it can seize a later one.
    pending_dialogs_ = std::make_unique<QObject>();
}

QString Site::printed_sign_in_sheet(const QString& path) {
    choose("ddlb_3", 1);
    in_dialog([&](QWidget& dialog) {
        pick_file(path);
        dialog.findChild<QPushButton*>("pb_1")->click();
    });
    click("pb_16");
    QProcess reader;
    reader.start("pdftotext", {path, "-"});
    reader.waitForFinished();
    return QString::fromUtf8(reader.readAllStandardOutput());
}

QString Site::printed_copies(const QString& path, int copies) {
    in_dialog([&](QWidget& dialog) {
        auto* count = dialog.findChild<QAbstractSpinBox*>("em_1");
        count->setFocus();
        count->selectAll();
        type(QString::number(copies));
        // Set up last, so that its timer meets the file dialog and not this one.
        pick_file(path);
        dialog.findChild<QPushButton*>("pb_1")->click();
    });
    click("pb_16");
    return said().section('|', 1);
}

void Site::draw(int session_item) {
    choose("ddlb_3", session_item);
    click_with_password("pb_14");
}

}  // namespace pavex
