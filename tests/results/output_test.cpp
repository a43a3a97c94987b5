/*
 * Drives the program through its own controls and checks what comes out: a printed PDF read back
 * with pdftotext, the rows behind the on-screen display, and exported CSV and XLSX files. The
 * Output tests share one roster of 101 groups whose room values are set by SQL before start(),
 * while Clearing and Export prepare their own. Answers to dialogs are set up before the click that
 * needs them, and said() then gives the message to check. The page-list test calls the parser
 * directly and needs no window.
 */
#include <QApplication>
#include <QProcess>
#include <stdexcept>

#include "display/print_answer.h"
#include "platform/files/table_file.h"
#include "platform/report/pages.h"
#include "platform/ui/report_view.h"
#include "support/site.h"

namespace pavex {
namespace {

QWidget* result_window() {
    const QWidgetList all = QApplication::topLevelWidgets();
    const auto found = std::ranges::find(all, QString("w_cqxs_dg"), &QObject::objectName);
    return found != all.end() ? *found : nullptr;
}

// Throws instead of returning null, so a display that did not open fails the test with a message
// rather than a crash.
DataStore& shown() {
    QWidget* window = result_window();
    auto* view = window != nullptr ? dynamic_cast<ReportView*>(window->findChild<QWidget*>("dw_1")) : nullptr;
    if (view == nullptr) throw std::logic_error("no result window is open");
    return view->rows();
}

class Output : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        prepare({98}, 101);
        // Group 1 gets -1, group 2 gets 0 and the others xh + 500, so group 3 gets 503, the one
        // room that has a name.
        sql("update t_pavex set kc1 = case xh when 1 then -1 when 2 then 0 else xh + 500 end");
        sql("insert into t_kcxx values (503, 'Lab')");
        // On the last page: only the text put right gives back a character beyond U+FFFF.
        sql("update t_pavex set xm2 = '𠮷田' where xh = 101");
        start();
    }

    /// Prints with what is typed from the page-list field on; the PDF's text without blanks, pages ended by \f.
    QString printed(const QString& typed) {
        const QString path = root.filePath("sheet.pdf");
        // A job that prints nothing must not leave an earlier sheet to be read: without the file,
        // the text comes back empty.
        QFile::remove(path);
        // The handler has to be in place before pb_16 is clicked below, since that click opens the
        // dialog.
        in_dialog([&](QWidget& dialog) {
            if (!typed.isEmpty()) dialog.findChild<QWidget*>("sle_1")->setFocus();
            type(typed);
            pick_file(path);
            dialog.findChild<QPushButton*>("pb_1")->click();
        });
        click("pb_16");
        QProcess reader;
        reader.start("pdftotext", {"-layout", path, "-"});
        reader.waitForFinished();
        // Normalising first turns full-width colons, commas and blanks into ASCII ones, so that
        // the removal catches those blanks too. Line ends and form feeds stay.
        return QString::fromUtf8(reader.readAllStandardOutput()).normalized(QString::NormalizationForm_KC).remove(' ');
    }
};

TEST_F(Output, TheSheetsHoldTheirGroupsAndBothFooterTexts) {
    const QString summary = printed("");
    EXPECT_EQ(summary.count('\f'), 5);
    // With the blanks gone, the ten characters of the date run straight into the time, and that
    // into the page number.
    EXPECT_EQ(summary.count(QRegularExpression(R"(打印时间:[-\d]{10}\d\d:\d\d:\d\d第\d.,共5)")), 5)
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("甲1\n"));
    EXPECT_TRUE(summary.contains("𠮷田")) << summary.toStdString();

    choose("ddlb_3", 1);
    const QString sign_in = printed("");
    EXPECT_EQ(sign_in.count("监考员抽签登记表"), 3);
    // Group 1, at -1, is left off the sign-in sheet: 101 - 1 = 100.
    EXPECT_EQ(sign_in.count("甲"), 100);
    // Group 2, at 0, prints no room number, so its name runs into group 3's, which 503 follows.
    EXPECT_TRUE(sign_in.contains("甲2甲3503")) << sign_in.toStdString();
    EXPECT_EQ(sign_in.count("Lab"), 1);
    EXPECT_TRUE(sign_in.contains("𠮷田"));
}

TEST_F(Output, CopiesAndPageListApplyOnce) {
    // The tabs move on to the number of copies. 4-2 gives pages 2 to 4, the second 2 adds nothing,
    // and 99 lies past the last page; two copies then read 234234.
    const QString text = printed("4-2,2,99\t\t2");
    QString pages;
    for (const auto& match : QRegularExpression(R"(第(\d).,共)").globalMatch(text)) pages += match.captured(1);
    EXPECT_EQ(pages, "234234");
    EXPECT_EQ(printed("9"), "");
    EXPECT_TRUE(said().startsWith("没有符合条件的页"));
}

TEST(PageList, IsJudgedByItsFormAndMeetsTheParity) {
    // Only the form counts here: a page 0 or a range that runs backwards passes.
    for (const char* good : {"1,3-5,7-8,10", "5-3", "0", "1-3-5"}) EXPECT_TRUE(page_list_check(good)) << good;
    for (const char* bad : {"1, 2", "1，2", "1,,3", ",1", "1,", "-3", "3-", "3--5"})
        EXPECT_FALSE(page_list_check(bad)) << bad;
    // Of 6 pages, 2-9 is cut to 2 to 6, and the odd ones are 3 and 5; the (2) repeats nothing in
    // this list.
    EXPECT_EQ(select_pages(*parse_print_answer("(2)[奇]{2-9}"), 6), (std::vector{3, 5}));
    EXPECT_EQ(select_pages(*parse_print_answer("(1)[偶]{全}"), 5), (std::vector{2, 4}));
}

TEST_F(Output, TheDisplayShowsWhatWasAskedLastInTheRowsAskedFor) {
    click("pb_19");
    EXPECT_EQ(shown().row_count(), 101);
    choose("ddlb_3", 1);
    click("pb_19");
    EXPECT_EQ(shown().row_count(), 100);
    // Row 2 is group 3, as group 1 has no row in this session.
    EXPECT_EQ(shown().get(2, "kcmc").text(), "(Lab)");

    // Without a name, findChild takes the first line edit it meets, so one added ahead of it would
    // be typed into instead.
    auto* em_2 = result_window()->findChild<QLineEdit*>();
    const int a4_height = 4490;
    // An empty field and 99 both give 50, which is the default as well as the upper limit.
    for (const auto& [typed, rows] : {std::pair("1", 1), {"50", 50}, {"", 50}, {"20", 20}, {"99", 50}}) {
        em_2->setText(typed);
        EXPECT_EQ(Pages(shown(), a4_height).rows_per_column(), rows) << typed;
    }
}

/// What the hall sees of sessions 1 and 2: for each result column of the open display, how many groups have a room
/// or are reserves.
QString on_display() {
    // A hidden window may still be among the top-level widgets, so finding it is not enough.
    if (result_window() == nullptr || !result_window()->isVisible()) return "closed";
    const DataStore& rows = shown();
    QStringList counts;
    for (const Column& column : rows.form().columns) {
        if (column.name != "kc" && column.name != "kc1" && column.name != "kc2") continue;
        int drawn = 0;
        for (int row = 1; row <= rows.row_count(); ++row) drawn += rows.get(row, column.name).number() >= no_room;
        counts << QString("%1:%2").arg(column.name.c_str()).arg(drawn);
    }
    return counts.join(' ');
}

using Clearing = Site;

TEST_F(Clearing, TakesItsResultsOffTheDisplayThatStaysBehind) {
    struct Case {
        int shown;    ///< session item of the display, 0 for all
        int cleared;  ///< session item of the clearing; later sessions go with it
        const char* after;
    };
    // Clearing session 2 empties only kc2 of a display of both and leaves one of session 1 alone;
    // clearing session 1 takes session 2 along, so a display of session 2 closes.
    const Case cases[] = {
        {0, 0, "closed"}, {0, 1, "closed"}, {0, 2, "kc1:4 kc2:0"}, {1, 0, "closed"},
        {1, 2, "kc:4"},   {2, 1, "closed"}, {2, 2, "closed"},
    };
    prepare({3, 3}, 4);
    start();
    for (const Case& each : cases) {
        draw(1);
        draw(2);
        choose("ddlb_3", each.shown);
        click("pb_19");
        ASSERT_EQ(on_display(), each.shown == 0 ? "kc1:4 kc2:4" : "kc:4");
        choose("ddlb_3", each.cleared);
        click_with_password("pb_15");
        EXPECT_EQ(said(), "清除成功!");
        EXPECT_EQ(on_display(), QString(each.after)) << each.shown << " cleared " << each.cleared;
        EXPECT_EQ(QApplication::activeWindow(), &window()) << "the operator reads the message on the main window";
        // Clears every session and takes the message, so that the next case starts with no results
        // and no message left over.
        choose("ddlb_3", 0);
        click_with_password("pb_15");
        said();
    }
}

TEST_F(Output, TheExportIsTheGridAsShown) {
    pick_file(root.filePath("结果.csv"));
    click("pb_31");
    QFile file(root.filePath("结果.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Groups 1 and 2 both end in an empty field: neither -1 nor 0 is written out.
    EXPECT_TRUE(file.readAll().startsWith(
        "\uFEFF组别,监考员甲,监考员乙,第1场\r\n1,甲1,乙1,\r\n2,甲2,乙2,\r\n3,甲3,乙3,503\r\n"));
}

using Export = Site;

TEST_F(Export, NamesTheGroupThatAWorkbookCantHoldAndHoldsEveryOtherCharacter) {
    const QString path = root.filePath("结果.xlsx");
    const auto exported = [&] {
        start();
        pick_file(path);
        click("pb_31");
        return said();
    };
    prepare({3}, 60);
    // Beyond what a cell of Excel takes, in a row out of sight, since a grid takes long to fit such a text in a cell;
    // and U+FFFF, which a misread UTF-16 roster leaves behind.
    sql("update t_pavex set xm1 = replace(hex(zeroblob(32768)), '00', '长') where xh = 59");
    sql("update t_pavex set xm2 = '乙' || char(65535) where xh = 3");
    // The 32768 zero bytes give as many pairs of 00, each replaced by one character: one more than
    // a cell holds. The heading is row 1, so group 59 is in row 60.
    EXPECT_EQ(exported(),
              "无法导出到文件“结果.xlsx”。\n第60行（组别 59）：有一格的文字超过了 Excel 一个单元格能容纳的 32767 "
              "个字，请改短后再导出，或导出为 .csv 文件。");
    EXPECT_FALSE(QFile::exists(path));

    sql("update t_pavex set xm1 = '甲59' where xh = 59");
    EXPECT_EQ(exported(), "");
    const auto rows = read_table(path, 3);
    ASSERT_TRUE(rows) << rows.error().reason.toStdString();
    // The heading is not among the rows read, so index 2 below is group 3.
    ASSERT_EQ(rows->size(), 60U);
    EXPECT_EQ(rows->at(2).cells, QStringList({"3", "甲3", QStringView(u"乙\uFFFF").toString()}));
}

}  // namespace
}  // namespace pavex
