/*
 * Drives the import buttons through the window and checks what reaches the database, with `Site`
 * supplying the page, the dialogs and the queries. Two button pairs are covered: `pb_10` imports
 * and `pb_5` saves into `t_pavex`, while `pb_24` and `pb_29` do so for `t_kcxx`. A test prepares
 * data, calls `start()`, queues a file with `pick_file`, clicks import, and clicks save before
 * querying.
 */
#include "platform/files/table_file.h"
#include "support/site.h"

namespace pavex {
namespace {

class Import : public Site {
protected:
    void import_text(const char* button, const QByteArray& text) {
        QFile file(root.filePath("名单.TXT"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing flushes the text to disk before the click makes the program read it.
        file.close();
        pick_file(file.fileName());
        click(button);
    }

    void import_fixture(const char* button, const QString& name) {
        const QString path = root.filePath(name);
        const QString fixture = PAVEX_SOURCE_DIR "/tests/platform/files/fixtures/" + name;
        // `QFile::copy` refuses to overwrite, so a second import of the same fixture reuses the
        // first copy.
        ASSERT_TRUE(QFile::exists(path) || QFile::copy(fixture, path));
        pick_file(path);
        click(button);
    }
};

TEST_F(Import, BringsAllRowsOrNone) {
    prepare({1}, 1);
    sql("update t_pavex set cq1 = '0', by2 = '1'");
    start();
    for (const QByteArray& bad : {QByteArray("1\ta\tb\nx\ta\tb"), "1\ta\tb\n2\t" + QByteArray(21, 'a')}) {
        import_text("pb_10", bad);
        EXPECT_TRUE(said().contains("名单.TXT”。\n第2行"));
        EXPECT_EQ(rows("dw_2").row_count(), 1);
        EXPECT_FALSE(find("pb_5")->isEnabled());
    }
    // Number 9 becomes 2, the fourth column is ignored, the blank line is skipped, and the row
    // without a number gets 3.
    import_text("pb_10", "9\t王䶮\t𠮷田\t138\n\n\t赵六\n");
    click("pb_5");
    EXPECT_EQ(query("select xh, xm1, xm2, cq1, by2 from t_pavex"), "1,甲1,乙1,1,0;2,王䶮,𠮷田,1,0;3,赵六,,1,0");
}

TEST_F(Import, DropsTheMarkThatACopyLeftBeforeAName) {
    const QString mark = QChar(QChar::ByteOrderMark);
    const QStringList first = {mark + "bom", mark};
    const QStringList second = {" " + mark + mark + " 王五", "b" + mark + "om"};
    const QString workbook = root.filePath("名单.xlsx");
    ASSERT_TRUE(write_table(workbook,
                            {{"序号", "监考员甲", "监考员乙"}, {{1, first[0], first[1]}, {2, second[0], second[1]}}}));
    start();
    pick_file(workbook);
    click("pb_10");
    import_text("pb_10", ("3\t" + first.join('\t') + "\n4\t" + second.join('\t') + "\n").toUtf8());
    click("pb_5");
    EXPECT_EQ(said(), "保存成功!");
    // An inner mark survives as `#`; `ifnull` is needed because `||` with a null yields null.
    EXPECT_EQ(query("select replace(xm1 || ',' || ifnull(xm2, 'null'), char(65279), '#') from t_pavex order by xh"),
              "bom,null;王五,b#om;bom,null;王五,b#om");
}

TEST_F(Import, TakesWorkbooksThatOfficeProgramsOpenThoughTheyAreWrittenInAnOddWay) {
    start();
    const QStringList odd = {"workbook_stream_in_capitals.xls", "excel_97_records_in_book_stream.xls",
                             "excel_3_and_4_formula_ids.xls",   "excel_2_cells.xls",
                             "part_names_in_other_case.xlsx",   "backslash_separators.xlsx"};
    for (const QString& name : odd) {
        import_fixture("pb_10", name);
        import_fixture("pb_24", name);
        EXPECT_EQ(said(), "") << qPrintable(name);
    }
    import_fixture("pb_10", "excel_4_worksheet.xls");
    EXPECT_EQ(said(),
              "无法导入文件“excel_4_worksheet.xls”。\n文件格式早于 Excel 97，请用办公软件另存为 .xlsx 后再导入。");

    click("pb_5");
    click("pb_29");
    QStringList groups;
    QStringList rooms;
    // Each accepted file adds four rows, while the rejected one adds none.
    for (int copy = 0; copy < odd.size(); ++copy) {
        groups << "刘䶮,𠮷田;买买提·艾力,;Anna,101;,李\"四";
        rooms << "刘䶮;买买提·艾力;Anna;";
    }
    EXPECT_EQ(query("select xm1, xm2 from t_pavex order by xh"), groups.join(';'));
    EXPECT_EQ(query("select kcmc from t_kcxx order by xh"), rooms.join(';'));
}

TEST_F(Import, RenumbersTheRoomsOnlyAfterRowsCameIn) {
    sql("insert into t_kcxx values (7, '旧')");
    sql("update t_kdxx set kskch = 101");
    start();
    // The handler chooses no file, so number 7 must stay.
    in_dialog([](QWidget&) {});
    click("pb_24");
    EXPECT_EQ(rows("dw_4").get(1, "xh").text(), "7");
    import_text("pb_24", "1\t新\n");
    click("pb_29");
    EXPECT_EQ(query("select * from t_kcxx"), "101,旧;102,新");
}

}  // namespace
}  // namespace pavex
