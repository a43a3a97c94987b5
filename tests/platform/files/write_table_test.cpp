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
    ExportTable table{{"组别", "姓名", "考场"}, {{1, "刘䶮", "007"}, {-2, "=1+1", ""}, {3, "a,\"b\"", "c\td"}}};
};

TEST_F(WriteTable, WritesCsvThatRunsNoFormula) {
    EXPECT_EQ(written("结果.csv").toStdString(),
              "\uFEFF组别,姓名,考场\r\n1,刘䶮,007\r\n-2,'=1+1,\r\n3,\"a,\"\"b\"\"\",\"c\td\"\r\n");
}

TEST_F(WriteTable, WritesTabSeparatedText) {
    EXPECT_EQ(written("结果.TXT").toStdString(),
              "\uFEFF组别\t姓名\t考场\r\n1\t刘䶮\t007\r\n-2\t=1+1\t\r\n3\t\"a,\"\"b\"\"\"\t\"c\td\"\r\n");
}

TEST_F(WriteTable, WritesAWorkbookWithNumbersAsNumbersAndNamesAsText) {
    const QByteArray sheet = files::zip_entry(written("结果.xlsx"), "xl/worksheets/sheet1.xml").value_or("");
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
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

/// Writes as if the disk were full after a few bytes, which unlike a read-only folder holds for root too.
bool write_to_full_disk(const QString& path, const ExportTable& table) {
    rlimit usual{};
    getrlimit(RLIMIT_FSIZE, &usual);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &usual);
        std::signal(SIGXFSZ, handler);
    });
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
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace
}  // namespace pavex
