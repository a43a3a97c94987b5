/*
 * Drives the draw page as an operator does and compares the messages, the page shown and the
 * stored rows. The tests cover the refusals of a draw, drawing and clearing three sessions in both
 * modes, and a database error in the middle of a command. Reading said() also empties it, so each
 * check sees only the messages since the last one.
 */
#include "support/site.h"

namespace pavex {
namespace {

using StartDraw = Site;

TEST_F(StartDraw, EachRefusalHasItsTextAndPage) {
    prepare({3, 2, 9, -1}, 4);
    sql("update t_pavex set by3 = '1' where xh = 1");
    start();
    // Answers the message followed by the number of the tab page, from 1, that the program has
    // turned to; a bare "5" is a draw without a message.
    const auto refusal = [this](int session_item) {
        draw(session_item);
        return said() + QString::number(find<QTabWidget>("tab_1")->currentIndex() + 1);
    };
    click("pb_23");
    click_cell("dw_6", 1, 3);
    EXPECT_EQ(refusal(0), "指定的备用组还没有保存，不能进行抽签！3");
    click("pb_20");
    click("pb_28");
    said();
    EXPECT_EQ(refusal(0), "请先选择需要抽签的场次！5");
    EXPECT_EQ(refusal(4), "考场数=0，不需要抽签！5");
    // Sessions 1 and 2 are still undrawn here, yet the shortage is what gets reported: 9 rooms
    // against 4 groups less 1 spare.
    EXPECT_EQ(refusal(3),
              "考场:9个，监考员:4组，指定备用(不参加抽签):1组。\r"
              "参加抽签的监考员数量不足，请为这一场考试勾选更多的监考员或减少指定的备用组！2");
    EXPECT_EQ(refusal(2), "前面的考试还没有抽签，不能进行这一场的抽签。5");
    EXPECT_EQ(refusal(1), "5");
    EXPECT_EQ(refusal(1), "该场考试已经完成了抽签，如需重新抽签，请先清除该场的抽签结果。5");
    EXPECT_EQ(query("select max(kc2), max(kc3) from t_pavex"), "-1,-1");
    // 2147483647 is the largest 32-bit int: session 2 has two rooms, and the second would already
    // be past it.
    for (const std::string first : {"null", "0", "2147483647"}) {
        sql("update t_kdxx set kskch = " + first);
        start();
        EXPECT_EQ(refusal(2), "起始考场号必须是大于0的整数且不能过大，不能进行抽签！1");
    }
}

TEST_F(StartDraw, ThreeSessionsAreDrawnAndClearedInEachMode) {
    prepare({3, 3, 3}, 12);
    sql("update t_pavex set by1 = '1', by2 = '1', by3 = '1' where xh = 1");
    sql("update t_pavex set cq1 = '0', cq2 = '0', cq3 = '0' where xh = 2");
    start();
    for (const int mode : {1, 2}) {
        choose("ddlb_2", mode - 1);
        choose("ddlb_3", 1);
        in_dialog([](QWidget&) {});
        click("pb_14");
        for (const int session : {1, 2, 3}) {
            draw(session);
            // Of the 12 groups three get a room, group 2 takes no part and keeps -1, and the other
            // eight, the spare group 1 among them, get 0 and are filtered out.
            EXPECT_EQ(query(of_session("select kc# from t_pavex where kc# <> 0 order by 1", session)), "-1;1;2;3");
            EXPECT_EQ(query(of_session("select kc# from t_pavex where xh < 3", session)), "0;-1");
        }
        EXPECT_EQ(query("select cqfs from t_kdxx"), QString::number(mode));
        choose("ddlb_3", 2);
        click_with_password("pb_15");
        // Clearing session 2 takes session 3 with it; session 1 stays drawn, so the mode stays
        // locked.
        EXPECT_EQ(query("select max(kc1), max(kc2), max(kc3) from t_pavex"), "3,-1,-1");
        EXPECT_FALSE(find("ddlb_2")->isEnabled());

        // The mode and this name share a row; clearing must reset the mode there without storing
        // the unsaved name.
        enter("kdmc", "unsaved\n");
        choose("ddlb_3", 0);
        click_with_password("pb_15");
        EXPECT_EQ(said(), "清除成功!|清除成功!");
        EXPECT_EQ(query("select cqfs, kdmc, (select max(kc1) from t_pavex) from t_kdxx"), "0,考点名称,-1");
        EXPECT_TRUE(find("ddlb_2")->isEnabled());
        click("pb_2");
        said();
    }
}

TEST_F(StartDraw, ResultsAndModeAreStoredTogetherOrNotAtAll) {
    prepare({1, 1}, 1);
    start();
    // raise(fail) stops the statement but leaves the transaction open, so results already written
    // in it vanish only if the program rolls back.
    const std::string block = "create trigger block before update on t_kdxx begin select raise(fail, 'no'); end";
    // Puts the stored values beside the program's own rows and the lock on the mode, so that a
    // failed command shows if any of them has moved alone.
    const auto state = [this] {
        return query("select kc1, cqfs from t_pavex join (select cqfs from t_kdxx)") + ' ' +
               rows("dw_3").get(1, "kc1").text() + ',' + rows("dw_1").get(1, "cqfs").text() +
               (find("ddlb_2")->isEnabled() ? " open" : " locked");
    };
    sql(block);
    draw(1);
    EXPECT_EQ(said(), "数据库错误|抽签失败!");
    EXPECT_EQ(state(), "-1,0 -1,0 open");
    sql("drop trigger block");
    draw(1);
    draw(2);
    // The only group can only get room 1 again, so the draw succeeds with a warning.
    EXPECT_EQ(said(), "抽签成功，但存在重复的考场。系统允许清除本场抽签结果，重新抽签!");
    sql(block);
    choose("ddlb_3", 1);
    click_with_password("pb_15");
    EXPECT_EQ(said(), "数据库错误|清除失败!");
    EXPECT_EQ(state(), "1,1 1,1 locked");
}

}  // namespace
}  // namespace pavex
