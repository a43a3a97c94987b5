/*
 * Tests how the program starts and closes with different states of its database. A test shapes the
 * file or its rows, calls start, and then compares the messages, the widgets or the stored rows
 * with what it expects. Some tests call start several times to see how the program takes the next
 * state.
 */
#include <QApplication>
#include <QPointer>

#include "delivered_database.h"
#include "support/site.h"

namespace pavex {
namespace {

const QString no_connection = "无法连接数据库，系统无法运行！";

// A file that can't be opened gives the same empty array as an empty file.
QByteArray content_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using StartUp = Site;

TEST_F(StartUp, RefusesUnusableFilesAndLeavesThemAlone) {
    const QString path = folder + "/pavex.mdb";
    const QByteArray sound = content_of(path);
    // The folder already holds a database, so delivering another one must fail.
    EXPECT_FALSE(deliver_database(folder, installation));
    // The three kinds of damage are an empty file, 5000 bytes that are no database, and a sound
    // file with its last 4096 bytes overwritten, whose length and beginning are still right.
    for (const QByteArray& bytes : {QByteArray(), QByteArray(5000, 'x'), sound.chopped(4096) + QByteArray(4096, 'x')}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        start();
        EXPECT_EQ(said(), no_connection);
        EXPECT_EQ(content_of(path), bytes);
    }
    // With no file at all, the start must not create one either, so the folder ends up empty.
    QFile::remove(path);
    start();
    EXPECT_EQ(said(), no_connection);
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(StartUp, AnEncryptedDatabaseInALongFolderOpensOnlyWithItsPassword) {
    // Four folder names of 60 characters, each with its slash, add 4 × 61 = 244 characters to the
    // path, and a space ends it.
    folder = root.path() + ('/' + QString(60, u'长')).repeated(4) + " ";
    // The password contains characters that have a meaning of their own in connection strings or
    // SQL literals.
    installation.database_password = "a;b}'c";
    ASSERT_TRUE(deliver_database(folder, installation));
    start();
    enter("kdmc", "Secret");
    click("pb_1");
    EXPECT_EQ(said(), "保存成功!");
    // The saved name is searched for in the raw bytes, so a file stored as plain text would fail
    // here.
    EXPECT_FALSE(content_of(folder + "/pavex.mdb").contains("Secret"));
    installation.database_password = "wrong";
    start();
    EXPECT_EQ(said(), no_connection);
}

TEST_F(StartUp, CommitsItsRepairOfTheSettingsRow) {
    // The table now has two rows, and the repair must remove the second and keep the delivered
    // one.
    sql("insert into t_kdxx (kddm, kdmc) values ('000', 'twin')");
    start();
    EXPECT_EQ(query("select kdmc from t_kdxx"), "考点名称");
    sql("delete from t_kdxx");
    start();
    EXPECT_EQ(query("select kddm, ksmc, kskch, kc9, cqfs, substr(cq_mm, 1, 9) from t_kdxx"),
              "000,考试名称,1,0,0,$argon2id");
    sql("drop table t_kdxx");
    start();
    EXPECT_EQ(said(), "数据库错误|" + no_connection);
}

TEST_F(StartUp, OffersOnlySessionsWithRoomsAndShowsTheStoredMode) {
    // Session 2 has 0 rooms and drops out, so index 2 of the list below, after the items for 0 and
    // 1, is session 3.
    prepare({4, 0, 6}, 2);
    sql("update t_kdxx set cqfs = '2'");
    start();
    EXPECT_EQ(find<GridWindow>("dw_3")->shown_table().headings.join(','), "组别,监考员甲,监考员乙,第1场,第3场");
    EXPECT_EQ(find<QComboBox>("ddlb_3")->itemText(2), "3-第3场");
    EXPECT_EQ(find<QComboBox>("ddlb_2")->currentIndex(), 1);
    EXPECT_FALSE(find("ddlb_2")->isEnabled());
}

TEST_F(StartUp, TheCloseGuardSeesATypedValueAndAsksInItsOrder) {
    prepare({1}, 2);
    start();
    click_cell("dw_6", 1, 3);
    click("pb_23");
    enter("kdmc", "x");
    // A refusal ends the closing at the first question, so the other two aren't asked.
    answer = false;
    EXPECT_FALSE(window().close());
    EXPECT_EQ(said(), "考点考场设置没有保存，真的要关闭本窗口吗？");
    answer = true;
    type("\x1b");
    // Removing the questions' common ending leaves the names in the order in which they were
    // asked.
    EXPECT_EQ(said().remove("没有保存，真的要关闭本窗口吗？"), "考点考场设置|考场名称|预设的备用组");
    EXPECT_FALSE(window().isVisible());
}

TEST_F(StartUp, TheDisplayClosesWithTheMainWindowAndGoesBeforeTheApplication) {
    prepare({1}, 2);
    start();
    draw(1);
    const auto windows = QApplication::topLevelWidgets();
    // A QPointer becomes null when its widget is destroyed, which the last check relies on.
    const QPointer<QWidget> display = *std::ranges::find(windows, QString("w_cqxs_dg"), &QObject::objectName);
    ASSERT_TRUE(display->isVisible());
    enter("kdmc", "x");
    answer = false;
    EXPECT_FALSE(window().close());
    EXPECT_TRUE(display->isVisible()) << "the operator has kept the main window open";
    answer = true;
    EXPECT_TRUE(window().close());
    // With no window left to show, Qt ends the program.
    EXPECT_FALSE(std::ranges::any_of(QApplication::topLevelWidgets(), &QWidget::isVisible));
    // Qt needs widgets to be destroyed before the QApplication, so the closed display has to be
    // deleted here and not merely hidden.
    application.reset();
    EXPECT_TRUE(display.isNull());
}

}  // namespace
}  // namespace pavex
