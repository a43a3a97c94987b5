/*
 * Checks what the operator is told when the database can't be written, once for each of three
 * hindrances: two locks held by a separate sqlite3 process, and a folder without write permission.
 * The test starts the program, puts the hindrance in place, tries a draw, a save and a second
 * start against it, then lifts it. After that it shows that the stored data is unchanged and that
 * the same draw now works.
 */
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>

#include "support/site.h"

namespace pavex {
namespace {

/// Another program inside a transaction on the file: the sqlite3 shell.
class HeldBy {
public:
    HeldBy(const QString& path, const char* begin) {
        shell_.start("sqlite3", {path});
        // The select runs after the transaction has begun, so reading "held" back proves that the
        // lock is in place before the constructor returns.
        shell_.write(QByteArray(begin) + ";\nselect 'held';\n");
        EXPECT_TRUE(shell_.waitForReadyRead());
        EXPECT_EQ(shell_.readAllStandardOutput(), "held\n");
    }
    HeldBy(const HeldBy&) = delete;
    HeldBy& operator=(const HeldBy&) = delete;
    ~HeldBy() {
        // End of input makes the shell quit, which rolls its transaction back. Waiting for it
        // means that the lock is gone when the destructor returns.
        shell_.closeWriteChannel();
        shell_.waitForFinished();
    }

private:
    QProcess shell_;
};

/// A folder that no one may write into, the test's own process included, though it runs with every right.
class ReadOnly {
public:
    explicit ReadOnly(const QString& folder) : folder_(folder) {
        EXPECT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        set_overrides(false);
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    ~ReadOnly() {
        set_overrides(true);
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    /// Lets the thread pass by permissions, or not, as far as it is permitted to.
    static void set_overrides(bool on) {
        __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        const unsigned overrides = 1U << CAP_DAC_OVERRIDE | 1U << CAP_DAC_READ_SEARCH | 1U << CAP_FOWNER;
        // Effective rights can be raised only from the permitted set, which stays untouched here;
        // that is what lets the destructor get them back.
        data[0].effective = on ? data[0].effective | (data[0].permitted & overrides) : data[0].effective & ~overrides;
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    }

    QString folder_;
};

struct Hindrance {
    const char* name;
    QString start;
    QString draw;
    QString save;
};

void PrintTo(const Hindrance& hindrance, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << hindrance.name;
}

const Hindrance hindrances[] = {
    {"ReservedLock", "", "数据库错误|抽签失败!", "数据库错误"},
    {"ExclusiveLock", "无法连接数据库，系统无法运行！", "数据库错误", "数据库错误"},
    {"ReadOnlyFolder", "", "数据库错误|抽签失败!", "数据库错误"},
};

class UnwritableFile : public Site, public testing::WithParamInterface<Hindrance> {
protected:
    std::unique_ptr<HeldBy> holder;
    std::unique_ptr<ReadOnly> read_only;

    void hinder() {
        const std::string name = GetParam().name;
        if (name == "ReadOnlyFolder") {
            read_only = std::make_unique<ReadOnly>(folder);
        } else {
            // An immediate transaction still lets others read, so a start succeeds and only
            // writing fails. An exclusive one keeps readers out too, hence the message expected at
            // the start.
            holder = std::make_unique<HeldBy>(folder + "/pavex.mdb",
                                              name == "ReservedLock" ? "begin immediate" : "begin exclusive");
        }
    }
    void let_go() {
        holder.reset();
        read_only.reset();
    }
};

TEST_P(UnwritableFile, TheOperatorIsToldAtOnceNothingIsStoredAndTheCommandCanBeRepeated) {
    prepare({2}, 3);
    start();
    hinder();
    draw(1);
    EXPECT_EQ(said(), GetParam().draw);
    enter("kdmc", "新名");
    click("pb_1");
    EXPECT_EQ(said(), GetParam().save);
    start();
    EXPECT_EQ(said(), GetParam().start);
    let_go();
    // The old name and the -1 show that neither the save nor the draw left anything behind; the
    // repeated draw below turns the -1 into 2.
    EXPECT_EQ(query("select kdmc, (select max(kc1) from t_pavex) from t_kdxx"), "考点名称,-1");

    start();
    draw(1);
    EXPECT_EQ(said(), "");
    EXPECT_EQ(query("select max(kc1) from t_pavex"), "2");
}

INSTANTIATE_TEST_SUITE_P(Hindrances, UnwritableFile, testing::ValuesIn(hindrances),
                         [](const testing::TestParamInfo<Hindrance>& info) { return info.param.name; });

}  // namespace
}  // namespace pavex
