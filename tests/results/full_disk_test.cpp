#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include <QAbstractSpinBox>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStorageInfo>

#include "platform/system/system_reasons.h"
#include "support/faulty_calls.h"
#include "support/site.h"
#include "support/this_test_again.h"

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

/// A file that the operator saves over an older one, by its button.
struct Saving {
    const char* button;
    const char* name;
    /// What the operator is told where it can't be written, with the reason after it.
    const char* told;
};

constexpr Saving sheet{"pb_16", "sheet.pdf", "无法写入文件“%1”，请换一个位置再试。\n"};
constexpr Saving csv{"pb_31", "results.csv", "无法导出到文件“%1”。\n"};
constexpr Saving txt{"pb_31", "results.txt", csv.told};
constexpr Saving xlsx{"pb_31", "results.xlsx", csv.told};

const QByteArray older = "the older file, which must stay whole";

/// A file saved once through its button, and then replaced on the disk by an older one that must stay whole.
class Saved : public FullDisk {
protected:
    /// The size of the file as it is saved.
    qint64 older_file_in_place(const Saving& saving) {
        const QString path = QDir(disk).filePath(saving.name);
        save(saving.button, path);
        said();
        QFile saved(path);
        EXPECT_TRUE(saved.open(QIODevice::ReadOnly));
        const qint64 size = saved.size();
        saved.close();
        EXPECT_TRUE(saved.open(QIODevice::WriteOnly) && saved.write(older) == older.size());
        return size;
    }

    /// Saves over the older file and expects to be told `reason`, the older file to be as it was and nothing to be
    /// left beside it.
    void expect_kept(const Saving& saving, const QString& reason, const QStringList& beside = {}) {
        const QString path = QDir(disk).filePath(saving.name);
        save(saving.button, path);
        const QString told = said();
        EXPECT_EQ(told.section('|', 1), QString(saving.told).arg(saving.name) + reason) << told.toStdString();
        QFile saved(path);
        EXPECT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), older);
        EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System), beside + QStringList{saving.name});
    }
};

/// A save on a disk that has only a share of the room that the file needs.
struct OnFullDisk {
    Saving saving;
    double room;
};

void PrintTo(const OnFullDisk& full, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << full.saving.name << " with room for " << full.room * 100 << "% of it";
}

class FullDiskSaving : public Saved, public testing::WithParamInterface<OnFullDisk> {};

TEST_P(FullDiskSaving, KeepsTheOlderFileAndSaysWhy) {
    const auto [saving, room] = GetParam();
    const qint64 size = older_file_in_place(saving);
    fill_up_to(static_cast<qint64>(size * room));
    expect_kept(saving, reason_for(ENOSPC), {"filler"});
}

// A sheet needs room for itself only: what Qt writes is the file that replaces the older one.
INSTANTIATE_TEST_SUITE_P(Files, FullDiskSaving,
                         testing::Values(OnFullDisk{sheet, 0.1}, OnFullDisk{sheet, 0.9}, OnFullDisk{csv, 0},
                                         OnFullDisk{txt, 0}, OnFullDisk{xlsx, 0.5}),
                         [](const auto& info) {
                             return QString(info.param.saving.name).replace('.', '_').toStdString() +
                                    "_with_room_for_" + std::to_string(static_cast<int>(info.param.room * 100)) +
                                    "_percent";
                         });

/// A save on a disk at which one call fails.
struct OnFailingDisk {
    Saving saving;
    FaultyCalls::Call call;
    int error;
};

const char* name_of(FaultyCalls::Call call) {
    switch (call) {
        case FaultyCalls::Call::Write: return "write";
        case FaultyCalls::Call::Sync: return "sync";
        case FaultyCalls::Call::Close: return "close";
        case FaultyCalls::Call::Link: return "link";
        case FaultyCalls::Call::Rename: return "rename";
        case FaultyCalls::Call::Unnamed: return "unnamed";
        case FaultyCalls::Call::Duplicate: return "duplicate";
        case FaultyCalls::Call::SetAttribute: return "set_attribute";
        case FaultyCalls::Call::Read: return "read";
    }
    return "";
}

std::string name_of(const OnFailingDisk& failing) {
    return QString(failing.saving.name).replace('.', '_').toStdString() + "_failing_at_" + name_of(failing.call) +
           "_with_" + (failing.error == ENOSPC ? "ENOSPC" : "EIO");
}

void PrintTo(const OnFailingDisk& failing, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << name_of(failing);
}

class FailingDiskSaving : public Saved, public testing::WithParamInterface<OnFailingDisk> {};

TEST_P(FailingDiskSaving, KeepsTheOlderFileAndSaysWhy) {
    const auto [saving, call, error] = GetParam();
    older_file_in_place(saving);
    FaultyCalls::arm(call, error, disk);
    expect_kept(saving, reason_for(error));
    EXPECT_GE(FaultyCalls::disarm(), 1) << "the call was never made";
}

/// A folder whose sync after the rename fails with the error; whether that is told.
struct FolderSync {
    Saving saving;
    int error;
    bool is_told;
};

void PrintTo(const FolderSync& sync, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << sync.saving.name << ' ' << qt_error_string(sync.error).toStdString();
}

class FolderSyncAfterTheRename : public Saved, public testing::WithParamInterface<FolderSync> {};

TEST_P(FolderSyncAfterTheRename, IsAWarningOnlyWhereTheDiskFailedAndTheNewFileIsWholeInPlace) {
    const auto [saving, error, is_told] = GetParam();
    older_file_in_place(saving);
    // The file's own sync comes first, the folder's after the rename.
    FaultyCalls::arm(FaultyCalls::Call::Sync, error, disk, 2);
    const QString path = QDir(disk).filePath(saving.name);
    save(saving.button, path);
    const QString told = said();
    const QString warning =
        QString("文件“%1”已保存，但磁盘没有确认它已经存稳：如果现在断电或拔出U盘，这里可能还是原来的文件。\n")
            .arg(saving.name) +
        reason_for(error);
    EXPECT_EQ(told.section('|', 1), is_told ? warning : "") << told.toStdString();
    EXPECT_GE(FaultyCalls::disarm(), 2) << "the folder was never synced";
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_NE(saved.readAll(), older);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{saving.name});
}

// A file system whose folders can't be synced, as some folders shared with a virtual machine, answers EINVAL.
INSTANTIATE_TEST_SUITE_P(Errors, FolderSyncAfterTheRename,
                         testing::Values(FolderSync{sheet, EIO, true}, FolderSync{sheet, EINVAL, false},
                                         FolderSync{xlsx, EIO, true}),
                         [](const auto& info) {
                             return QString(info.param.saving.name).replace('.', '_').toStdString() +
                                    (info.param.is_told ? "_EIO_warned" : "_EINVAL_not_told");
                         });

std::vector<OnFailingDisk> failing_calls() {
    using Call = FaultyCalls::Call;
    std::vector<OnFailingDisk> cases;
    for (const Saving& saving : {sheet, csv, xlsx}) {
        for (const Call call : {Call::Write, Call::Sync, Call::Close, Call::Link, Call::Rename}) {
            cases.push_back({saving, call, EIO});
        }
        cases.push_back({saving, Call::Write, ENOSPC});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, FailingDiskSaving, testing::ValuesIn(failing_calls()),
                         [](const auto& info) { return name_of(info.param); });

// 82 characters of three bytes each and the ending: within the system's 255 bytes, and too long for a draft named after
// the file.
const QString long_name = QString(82, QChar(u'汇')) + ".pdf";

TEST_F(Saved, ALongNameIsSavedAndOnAFileSystemWithoutUnnamedFilesNothingIsLeftEither) {
    const Saving long_sheet{"pb_16", nullptr, sheet.told};
    const QByteArray name = long_name.toUtf8();
    Saving named = long_sheet;
    named.name = name.constData();
    older_file_in_place(named);
    EXPECT_EQ(said(), "");
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{long_name});

    FaultyCalls::arm(FaultyCalls::Call::Unnamed, EOPNOTSUPP, disk);
    save("pb_16", QDir(disk).filePath(long_name));
    EXPECT_EQ(said().section('|', 1), "");
    EXPECT_GE(FaultyCalls::disarm(), 1);
    QFile saved(QDir(disk).filePath(long_name));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("%PDF-"));
    saved.close();
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{long_name});

    ASSERT_TRUE(saved.open(QIODevice::WriteOnly) && saved.write(older) == older.size());
    saved.close();
    FaultyCalls::arm(FaultyCalls::Call::Unnamed, EOPNOTSUPP, disk);
    // Only the named draft is written into its folder, and its first write fails.
    FaultyCalls::arm(FaultyCalls::Call::Write, EIO, disk);
    expect_kept(named, reason_for(EIO));
    FaultyCalls::disarm();
}

TEST_F(Saved, ThroughALinkOnAFullDiskTheFileThatItNamesIsReplaced) {
    const QString elsewhere = root.filePath("elsewhere.pdf");
    save("pb_16", elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, QDir(disk).filePath(sheet.name)));
    fill_up_to(0);
    QFile(elsewhere).resize(0);
    save("pb_16", QDir(disk).filePath(sheet.name));
    EXPECT_EQ(said().section('|', 1), "");
    EXPECT_TRUE(QFileInfo(QDir(disk).filePath(sheet.name)).isSymLink());
    QFile saved(elsewhere);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("%PDF-"));
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({"filler", sheet.name}));
}

constexpr const char* child_folder = "PAVEX_TEST_SAVE_FOLDER";
constexpr const char* child_kill_at = "PAVEX_TEST_KILL_AT";

/// A program killed while it saves a sheet over an older one, at each step of the save.
class KilledSaving : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        prepare({3}, 3);
        sql("update t_pavex set kc1 = xh");
        start();
    }

    void save_sheet(const QString& path) {
        in_dialog([&](QWidget& dialog) {
            pick_file(path);
            dialog.findChild<QPushButton*>("pb_1")->click();
        });
        click("pb_16");
    }

    /// Runs this test again in a process of its own, killed before the `at`-th call of kind `call`; its exit status.
    int run_killed_at(FaultyCalls::Call call, int at) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(child_folder, saved);
        environment.insert(child_kill_at, QString("%1 %2").arg(static_cast<int>(call)).arg(at));
        return run_this_test_again(environment, QProcess::ForwardedErrorChannel, 120'000);
    }

    QString saved = root.filePath("saved");
};

TEST_F(KilledSaving, LeavesTheOlderFileAndNothingBesideIt) {
    using Call = FaultyCalls::Call;
    if (const QString at = qEnvironmentVariable(child_kill_at); !at.isEmpty()) {
        FaultyCalls::arm(static_cast<Call>(at.section(' ', 0, 0).toInt()), FaultyCalls::kill,
                         qEnvironmentVariable(child_folder), at.section(' ', 1).toInt());
        save_sheet(QDir(qEnvironmentVariable(child_folder)).filePath(sheet.name));
        FAIL() << "the save ended before the call";
    }

    ASSERT_TRUE(QDir().mkpath(saved));
    const QString path = QDir(saved).filePath(sheet.name);
    FaultyCalls::arm(Call::Write, 0, saved);
    save_sheet(path);
    const int writes = FaultyCalls::disarm();
    ASSERT_GE(writes, 1);
    // Before the first write; with the sheet written and read back, before it is synced; and at each step after, up to
    // its link into the folder, which is renamed over the older file by the very next call.
    const std::pair<Call, int> steps[] = {
        {Call::Write, 1}, {Call::Write, writes}, {Call::Sync, 1}, {Call::Close, 1}, {Call::Link, 1}};
    for (const auto& [call, at] : steps) {
        SCOPED_TRACE(std::string("killed before ") + name_of(call) + " " + std::to_string(at));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(older) == older.size());
        file.close();
        ASSERT_EQ(run_killed_at(call, at), FaultyCalls::killed);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), older);
        EXPECT_EQ(QDir(saved).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{sheet.name});
    }
}

/// Set for the copy of the test that saves under a limit on the size of a file.
constexpr const char* size_limited = "PAVEX_TEST_SIZE_LIMITED";

/// A long sheet printed over an older file by a program that may write no file larger than 400 000 bytes.
class SizeLimitedSaving : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        if (!qEnvironmentVariableIsSet(size_limited)) return;
        prepare({200}, 200);
        sql("update t_pavex set kc1 = xh");
        start();
        choose("ddlb_3", 1);
    }

    /// Prints copies of the first session's sign-in sheet over the file, and answers what the operator is told.
    QString print(int copies) { return printed_copies(path, copies); }

    QString path = root.filePath("sheet.pdf");
};

TEST_F(SizeLimitedSaving, IsToldKeepsTheOlderFileAndPrintsAgain) {
    if (!qEnvironmentVariableIsSet(size_limited)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(size_limited, "1");
        EXPECT_EQ(run_this_test_again(environment, QProcess::ForwardedChannels, 120'000), 0)
            << "the copy under the limit failed or was ended";
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(older) == older.size());
    file.close();
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = 400'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    EXPECT_EQ(print(100), QString(sheet.told).arg(sheet.name) + reason_for(EFBIG));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), older);
    file.close();
    EXPECT_EQ(QDir(root.path()).entryList({"*.pdf", ".pavex-*"}, QDir::Files | QDir::Hidden), QStringList{sheet.name});
    // One copy is within the limit.
    EXPECT_EQ(print(1), "");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().trimmed().endsWith("%%EOF"));
}

}  // namespace
}  // namespace pavex
