/*
 * Tests how a table is exported as .csv, .txt and .xlsx, and what stays on disk when that fails.
 * Each test starts with a folder and a small table of its own, writes the table into the folder,
 * and then compares the bytes, looks into the parts of the workbook or reads it back with
 * read_table. The failures are provoked through process-wide settings, the limit on file size and
 * TMPDIR, which guards put back for the tests that follow.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <csignal>

#include "platform/files/containers.h"
#include "platform/files/table_file.h"

namespace pavex {
namespace {

class WriteTable : public testing::Test {
protected:
    QByteArray content_of(const QString& name) const {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QByteArray written(const QString& name) const {
        EXPECT_TRUE(write_table(folder.filePath(name), table));
        return content_of(name);
    }

    QTemporaryDir folder;
    // Each row has a trap: "007" must keep its zeros, "=1+1" looks like a formula, and the last
    // row has the characters that need quoting.
    ExportTable table{{"组别", "姓名", "考场"}, {{1, "刘䶮", "007"}, {-2, "=1+1", ""}, {3, "a,\"b\"", "c\td"}}};
};

TEST_F(WriteTable, WritesCsvThatRunsNoFormula) {
    // The apostrophe keeps a spreadsheet from computing the text. The number -2 gets none, though
    // it starts with a sign.
    EXPECT_EQ(written("结果.csv").toStdString(),
              "\uFEFF组别,姓名,考场\r\n1,刘䶮,007\r\n-2,'=1+1,\r\n3,\"a,\"\"b\"\"\",\"c\td\"\r\n");
}

TEST_F(WriteTable, WritesTabSeparatedText) {
    EXPECT_EQ(written("结果.TXT").toStdString(),
              "\uFEFF组别\t姓名\t考场\r\n1\t刘䶮\t007\r\n-2\t=1+1\t\r\n3\t\"a,\"\"b\"\"\"\t\"c\td\"\r\n");
}

TEST_F(WriteTable, WritesAWorkbookWithNumbersAsNumbersAndNamesAsText) {
    const QByteArray sheet = files::zip_entry(written("结果.xlsx"), "xl/worksheets/sheet1.xml").value_or("");
    // The headings take row 1, so the second row of the table is row 3 of the sheet. Its empty
    // text makes no cell C3 at all.
    EXPECT_TRUE(sheet.contains(R"(<c r="A3"><v>-2</v></c><c r="B3" t="s">)"));
    EXPECT_FALSE(sheet.contains(R"(r="C3")"));

    const auto rows = read_table(folder.filePath("结果.xlsx"), 3);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3U);
    EXPECT_EQ(rows->at(0).cells, QStringList({"1", "刘䶮", "007"}));
    EXPECT_EQ(rows->at(1).cells, QStringList({"-2", "=1+1", ""}));
}

TEST_F(WriteTable, ReportsAMissingFolderAndAnUnknownEnding) {
    EXPECT_FALSE(write_table(folder.filePath("missing/a.xlsx"), table));
    EXPECT_FALSE(write_table(folder.filePath("a.dbf"), table));
    // The folder must still be empty, so a refused export leaves no partial or temporary file.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

/// Writes as if the disk were full after a few bytes, which unlike a read-only folder holds for root too.
bool write_to_full_disk(const QString& path, const ExportTable& table) {
    rlimit usual{};
    getrlimit(RLIMIT_FSIZE, &usual);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the code under test can report.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &usual);
        std::signal(SIGXFSZ, handler);
    });
    // Even the csv's mark and headings take 25 bytes, so 20 are too few for any export. The hard
    // limit stays as it was, because a process without privileges couldn't raise it again.
    const rlimit tiny{20, usual.rlim_max};
    setrlimit(RLIMIT_FSIZE, &tiny);
    return bool(write_table(path, table));
}

TEST_F(WriteTable, LeavesTheOlderFileWholeWhenTheDiskIsFull) {
    for (const char* name : {"a.csv", "a.xlsx"}) {
        const QByteArray older = written(name);
        EXPECT_FALSE(write_to_full_disk(folder.filePath(name), table)) << name;
        EXPECT_EQ(content_of(name), older) << name;
    }
    // Just the two older files may be there; hidden ones are counted too, so that a leftover
    // temporary file shows up.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(WriteTable, AWorkbookHoldsEveryCharacterOfANameAndReadsBackAsTyped) {
    // U+FFFE and U+FFFF are what a UTF-16 file read the wrong way round leaves; a name may also hold what reads like
    // the workbook's own escapes.
    const QStringList names = {QStringView(u"刘\uFFFE").toString(),
                               QStringView(u"\uFFFF王").toString(),
                               QStringView(u"a\u0001b\u001Fc").toString(),
                               QStringView(u"行\r尾").toString(),
                               "_x0041_",
                               "x_x005F_y_X0041_",
                               QStringView(u"𠮷_x00").toString(),
                               QStringView(u"\uFDD0").toString()};
    table.rows.clear();
    for (int row = 0; row < names.size(); ++row) table.rows.push_back({row + 1, names[row], ""});
    // The heading has the same trap as one of the names, since it is stored as text too.
    table.headings[1] = "_x0041_";
    const QByteArray written_file = written("结果.xlsx");

    const auto rows = read_table(folder.filePath("结果.xlsx"), 2);
    ASSERT_TRUE(rows) << rows.error().reason.toStdString();
    QStringList read;
    for (const FileRow& row : *rows) read << row.cells.at(1);
    EXPECT_EQ(read, names);
    const QByteArray strings = files::zip_entry(written_file, "xl/sharedStrings.xml").value_or("");
    // The underscore is itself escaped; otherwise a reader would turn _x0041_ into "A".
    EXPECT_TRUE(strings.contains("<t>_x005F_x0041_</t>")) << strings.toStdString();
    EXPECT_TRUE(strings.contains("_xFFFE_") && strings.contains("_x000D_")) << strings.toStdString();
}

TEST_F(WriteTable, ALoneHalfOfACharacterIsWrittenSoThatItReadsBack) {
    // Half of a surrogate pair has no valid UTF-8 form, so it has to be stored as an escape.
    table.rows = {{1, QString(QChar(0xD800)) + "甲", QString(QChar(0xDC00))}};
    const QByteArray strings = files::zip_entry(written("结果.xlsx"), "xl/sharedStrings.xml").value_or("");
    EXPECT_TRUE(strings.contains("<t>_xD800_甲</t>") && strings.contains("<t>_xDC00_</t>")) << strings.toStdString();
}

TEST_F(WriteTable, ANameThatNoWorkbookCanHoldIsToldWithItsRow) {
    // One character more than the 32,767 that a cell can hold. The second row of the table lies
    // below the headings, hence row 3.
    table.rows[1][1] = QString(32'768, u'长');
    const auto refused = write_table(folder.filePath("结果.xlsx"), table);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().row, 3);
    EXPECT_TRUE(refused.error().reason.contains("32767")) << refused.error().reason.toStdString();
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(WriteTable, AWorkbookThatCantBeMadeInTheFolderForTemporaryFilesSaysSo) {
    const QByteArray usual = qgetenv("TMPDIR");
    // An unset variable gives a null array and an empty one doesn't, so the guard can put back
    // either state.
    const auto restore = qScopeGuard([&] { usual.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", usual); });
    // A plain file in its place holds for root too.
    const QString not_a_folder = QDir(folder.path()).canonicalPath() + "/not-a-folder";
    ASSERT_TRUE(QFile(not_a_folder).open(QIODevice::WriteOnly));
    qputenv("TMPDIR", QFile::encodeName(not_a_folder));
    const auto refused = write_table(folder.filePath("结果.xlsx"), table);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason,
              "生成工作簿要用的临时文件夹写不进去，请在那里腾出磁盘空间后再试，或导出为 .csv "
              "文件。临时文件夹：\n" +
                  not_a_folder);
    // The csv needs no folder for temporary files, so the way out that the message offers does
    // work. The listing also shows that the refused workbook left nothing behind.
    EXPECT_TRUE(write_table(folder.filePath("结果.csv"), table));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"not-a-folder", "结果.csv"}));
}

}  // namespace
}  // namespace pavex
