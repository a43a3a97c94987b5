/*
 * Drives the running program with mouse clicks and typed keys, then compares what it said and what
 * its database holds. Where a test needs rows, prepare() and sql() write them before start() opens
 * the program; a later sql() changes the tables behind the open window. said() gives the messages
 * since it was last asked, joined by "|", so each expectation depends on the calls before it.
 */
#include <QApplication>

#include "support/site.h"

namespace pavex {
namespace {

using Editing = Site;

TEST_F(Editing, ATypedNumberIsSavedByOneClickAndAWrongOneStays) {
    start();
    enter("kc2", "x");
    click("pb_1");
    EXPECT_TRUE(said().contains("整数"));
    // Typed with no click into the field first: the digits reach kc2 only because the refusal left
    // the focus there.
    type("1234");
    click("pb_1");
    EXPECT_EQ(said(), "保存成功!");
    EXPECT_EQ(query("select kc2 from t_kdxx"), "123");
    EXPECT_EQ(find<QComboBox>("ddlb_3")->itemText(1), "2-第2场");
    EXPECT_FALSE(find("pb_1")->isEnabled());
}

TEST_F(Editing, ASaveOrARefusalHandsTheFocusBackToTheEditsNotToTheNextButton) {
    prepare({1}, 1);
    start();
    const auto focus_is_in = [this](const char* data_window) {
        return find(data_window)->isAncestorOf(QApplication::focusWidget());
    };
    enter("kdmc", "x");
    click("pb_1");
    EXPECT_EQ(said(), "保存成功!");
    EXPECT_TRUE(focus_is_in("dw_1"));
    click("pb_4");
    click("pb_5");
    EXPECT_TRUE(focus_is_in("dw_2"));
    sql("update t_pavex set kc1 = 0");
    click("pb_23");
    click("pb_29");
    EXPECT_EQ(said(), "保存成功!|已经进行了抽签，不允许更改考场名称。如需修改，请先清除所有抽签结果。");
    EXPECT_TRUE(focus_is_in("dw_4"));
}

TEST_F(Editing, TheRosterIsTypedLikeASpreadsheet) {
    prepare({1}, 1);
    start();
    click("pb_4");
    click_cell("dw_2", 2, 0);
    // Row 2 lies below the one prepared row, so typing there makes a new record. Escape drops
    // "oops" and the cell is typed again; the space turns cq1 off, while cq2 stays 1.
    type("7\t张三\toops\x1b李䶮\t \t");
    QStringList stops;
    for (; stops.size() < 11; type("\t")) stops << QApplication::focusWidget()->objectName();
    EXPECT_EQ(stops.join(' '), "pb_4 pb_10 pb_7 pb_8 pb_13 pb_9 pb_5 ddlb_1 pb_11 pb_12 pb_6");
    click("pb_5");
    EXPECT_EQ(query("select xh, xm1, xm2, cq1, cq2, by1, kc9 from t_pavex where rowid = 2"), "7,张三,李䶮,0,1,0,-1");
}

TEST_F(Editing, TwinsAndRenumberedRowsAreStoredAsShownInPinyinOrder) {
    prepare({1}, 4);
    // The right-hand sides read the old xh, so the rows become 1 张, 2 李, 2 李 and null 安: the twins
    // differ in xm2 alone.
    sql("update t_pavex set xm1 = substr('张李李安', xh, 1), xh = case xh when 3 then 2 when 4 then null else xh end");
    start();
    click_cell("dw_2", 0, 1);
    EXPECT_FALSE(find("pb_5")->isEnabled());
    // Sorted by name the rows are 安, 李, 李, 张, and row 2 is the 李 with 乙2. Deleting it must leave
    // its twin 乙3; pb_13 then numbers the three from 1.
    click_cell("dw_2", 2, 0);
    click("pb_7");
    click("pb_13");
    click("pb_5");
    EXPECT_EQ(query("select xh, xm1, xm2 from t_pavex order by xh"), "1,安,乙4;2,李,乙3;3,张,乙1");
}

struct PaintCounter : QObject {
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

TEST_F(Editing, ACommandOnAllRowsRepaintsTheGridOnce) {
    prepare({1}, 1200);
    start();
    click("pb_9");
    QApplication::processEvents();
    PaintCounter counter;
    find("dw_2")->findChild<QTableView*>()->viewport()->installEventFilter(&counter);
    const auto paints = [&] {
        QApplication::processEvents();
        QApplication::processEvents();
        return std::exchange(counter.paints, 0);
    };
    // Takes the paints still due from before, so that the next count starts at 0.
    paints();
    click("pb_12");
    EXPECT_EQ(paints(), 1);
    click("pb_13");
    EXPECT_EQ(paints(), 1);
    rows("dw_2").sort({"xm1"});
    EXPECT_EQ(paints(), 1);
}

TEST_F(Editing, AReserveMarkLastsOnlyWhileItsGroupTakesPart) {
    prepare({1}, 2);
    start();
    click_cell("dw_6", 2, 3);
    click("pb_32");
    EXPECT_EQ(query("select by1 from t_pavex"), "0;1");
    choose("ddlb_1", 1);
    click("pb_12");
    click("pb_5");
    EXPECT_EQ(query("select cq1, cq2, by1 from t_pavex"), "0,1,0;0,1,0");
    click_cell("dw_6", 2, 3);
    EXPECT_FALSE(find("pb_32")->isEnabled());
}

TEST_F(Editing, ASaveWhoseCommitFailedCanBeRepeated) {
    prepare({1}, 2);
    start();
    click("pb_7");
    click("pb_4");
    // A reader lets the writes through and holds up only the commit.
    ASSERT_TRUE(other.select("begin"));
    ASSERT_TRUE(other.select("select * from t_pavex"));
    click("pb_5");
    EXPECT_EQ(said(), "数据库错误");
    ASSERT_TRUE(other.commit_after(Done{}));
    EXPECT_EQ(query("select xh from t_pavex"), "1;2");
    click("pb_5");
    EXPECT_EQ(said(), "保存成功!");
    EXPECT_EQ(query("select xh from t_pavex"), "2;");

    // The table is emptied behind the window, so the renumbered rows have no record left to
    // update, and the save must report that.
    sql("delete from t_pavex");
    click("pb_13");
    click("pb_5");
    EXPECT_EQ(said(), "数据库错误");
}

TEST_F(Editing, TheDrawLockDropsEditsButALockThatCannotBeCheckedKeepsThem) {
    prepare({1}, 1);
    sql("update t_pavex set kc9 = 0");
    start();
    click("pb_23");
    click("pb_29");
    EXPECT_EQ(said(), "已经进行了抽签，不允许更改考场名称。如需修改，请先清除所有抽签结果。");
    EXPECT_EQ(rows("dw_4").row_count(), 0);
    // With the table gone the check itself fails, which differs from finding a draw: the new row
    // stays in dw_4 and nothing is stored.
    sql("drop table t_pavex");
    click("pb_23");
    click("pb_29");
    EXPECT_EQ(said(), "数据库错误");
    EXPECT_EQ(rows("dw_4").row_count(), 1);
    EXPECT_EQ(query("select count(*) from t_kcxx"), "0");
}

TEST_F(Editing, APasswordIsChangedForItsOwnLockAndStoredAsAHash) {
    sql("update t_kdxx set qc_mm = ' plain '");
    start();
    // The order matters: the first three must leave the password as it was, or "plain" would not
    // open the fourth. Outer spaces do not count, so " abcde " equals its repeat and is too short
    // with five characters.
    const std::pair<QString, QString> tries[] = {{"Plain\tabcdef\tabcdef", "原来的密码错误，请重新输入！"},
                                                 {"plain\tabc\tabd", "两次输入的新密码不一致，请重新输入！"},
                                                 {"plain\t abcde \tabcde", "新密码不能少于6位！"},
                                                 {"plain\t abcdef\tabcdef ", "修改成功！"}};
    for (const auto& [typed, message] : tries) {
        click_with_password("pb_22", typed);
        EXPECT_EQ(said(), message);
    }
    EXPECT_EQ(query("select substr(qc_mm, 1, 9) from t_kdxx"), "$argon2id");
    click_with_password("pb_15", "40261937");
    click_with_password("pb_15", "abcdef");
    EXPECT_EQ(said(), "密码错误，请重新输入！|清除成功!");
}

}  // namespace
}  // namespace pavex
