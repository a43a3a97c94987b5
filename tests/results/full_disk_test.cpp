#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStorageInfo>

#include "support/site.h"

namespace pavex {
namespace {

/// A small file system of its own, mounted for the test, on which an older file of each kind is to be replaced.
class FullDisk : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "mounting a file system of its own needs root";
        ASSERT_TRUE(QDir().mkpath(disk));
        if (!run("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", disk})) GTEST_SKIP() << "no tmpfs could be mounted";
        is_mounted = true;
        prepare({3}, 3);
        sql("update t_pavex set kc1 = xh");
        start();
    }
    void TearDown() override {
        Site::TearDown();
        if (is_mounted) run("umount", {"-l", disk});
    }

    static bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    /// Saves through the real button and dialogs, over the older file, and answers the question about replacing it.
    void save(const char* button, const QString& path) {
        if (QString(button) == "pb_16") {
            in_dialog([&](QWidget& dialog) {
                pick_file(path);
                dialog.findChild<QPushButton*>("pb_1")->click();
            });
        } else {
            pick_file(path);
        }
        click(button);
    }

    /// Fills the disk until `left` bytes are free.
    void fill_up_to(qint64 left) {
        QFile filler(QDir(disk).filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'x');
        while (QStorageInfo(disk).bytesAvailable() > left && filler.write(page) == page.size() && filler.flush()) {
        }
        QStorageInfo storage(disk);
        storage.refresh();
        ASSERT_LE(storage.bytesAvailable(), left);
    }

    QString disk = root.filePath("disk");
    bool is_mounted = false;
};

struct SavedFile {
    const char* button;
    const char* name;
    const char* told;
    /// How much room the new file finds, as a share of its size: beside the older file, a sheet needs room for
    /// Qt's file and for the one that replaces it.
    double room;
};

constexpr const char* sheet_not_written = "无法写入文件“%1”，请换一个位置再试。\n设备中已没有剩余空间";
constexpr const char* table_not_written =
    "无法导出到文件“%1”。\n文件无法写入，请检查磁盘是否已满、文件是否只读或正被使用，或换一个位置保存。";

class FullDiskSaving : public FullDisk, public testing::WithParamInterface<SavedFile> {};

TEST_P(FullDiskSaving, KeepsTheOlderFileAndSaysWhy) {
    const auto [button, name, told_first, room] = GetParam();
    const QString path = QDir(disk).filePath(name);
    save(button, path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << said().toStdString();
    const qint64 size = saved.size();
    saved.close();
    said();

    const QByteArray older = "the older file, which must stay whole";
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly) && saved.write(older) == older.size());
    saved.close();
    fill_up_to(static_cast<qint64>(size * room));
    save(button, path);

    const QString told = said();
    EXPECT_EQ(told.section('|', 1), QString(told_first).arg(name)) << told.toStdString();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), older);
    // Nothing half written is left behind.
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", name}));
}

INSTANTIATE_TEST_SUITE_P(Files, FullDiskSaving,
                         testing::Values(SavedFile{"pb_16", "sheet.pdf", sheet_not_written, 0.1},
                                         SavedFile{"pb_16", "sheet.pdf", sheet_not_written, 1.5},
                                         SavedFile{"pb_31", "results.csv", table_not_written, 0},
                                         SavedFile{"pb_31", "results.txt", table_not_written, 0},
                                         SavedFile{"pb_31", "results.xlsx", table_not_written, 0.5}),
                         [](const auto& info) {
                             return QString(info.param.name).replace('.', '_').toStdString() +
                                    std::to_string(static_cast<int>(info.param.room * 10));
                         });

}  // namespace
}  // namespace pavex
