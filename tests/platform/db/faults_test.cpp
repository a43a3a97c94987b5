#include <QApplication>
#include <QProcess>

#include "delivered_database.h"
#include "platform/db/connect_string.h"
#include "platform/db/faulty_disk.h"
#include "support/site.h"
#include "support/this_test_again.h"

namespace pavex {
namespace {

using Fault = FaultyDisk::Fault;

/// A command that changes the file, and what the operator sees of it.
struct Operation {
    const char* name;
    QString stored;
    QString failed;
    /// What the command changes in the file, in an order that the lot does not decide.
    std::string state;
};

const Operation operations[] = {
    {"RosterSave", "保存成功!", "数据库错误",
     "select group_concat(ifnull(xh, '?') || xm1 || xm2 || cq1 || by1 || kc1, ' ') from "
     "(select * from t_pavex order by rowid)"},
    {"Draw", "结果窗口", "数据库错误|抽签失败!",
     "select cqfs, (select group_concat(kc1) from (select kc1 from t_pavex order by kc1)) from t_kdxx"},
    {"Clearing", "清除成功!", "数据库错误|清除失败!",
     "select cqfs, (select group_concat(kc1 || '/' || kc2, ' ') from t_pavex) from t_kdxx"},
};

void PrintTo(const Operation& operation, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << operation.name;
}

// A killed copy of this test learns from these where its file is and at which step it dies.
constexpr char child_folder[] = "PAVEX_TEST_FOLDER";
constexpr char child_kill_at[] = "PAVEX_TEST_KILL_AT";

/// A command, on an encrypted file or a plain one.
using Case = std::tuple<Operation, bool>;

class Faults : public Site, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        Site::SetUp();
        if (std::get<bool>(GetParam())) installation.database_password = "k;}";
    }

    const Operation& operation() const { return std::get<Operation>(GetParam()); }

    struct Counted {
        QStringList steps;
        QString before;
        QString after;
    };

    /// Stores the data of the command in a database of its own.
    void store(const QString& name) {
        folder = root.filePath(name);
        other.disconnect();
        ASSERT_TRUE(deliver_database(folder, installation));
        reconnect();
        if (is("RosterSave")) {
            prepare({2}, 3);
        } else if (is("Draw")) {
            prepare({2}, 4);
            sql("update t_pavex set by1 = '1' where xh = 4");
        } else {
            prepare({2, 2}, 3);
            sql("update t_pavex set kc1 = xh - 1, kc2 = 3 - xh");
            sql("update t_kdxx set cqfs = '2'");
        }
    }

    /// A plain connection of the test's own that opens the file afresh.
    void reconnect() {
        other.disconnect();
        ASSERT_TRUE(other.connect("PWD=" + quote_connect_value(installation.database_password) +
                                  ";DBQ=" + quote_connect_value(folder + "/pavex.mdb")));
    }

    /// Starts the program on the faulty disk and makes the edits that the command stores.
    void open_and_edit() {
        {
            const FaultyDisk::PluggedIn disk;
            start();
        }
        ASSERT_NE(application->main_window(), nullptr);
        if (is("RosterSave")) {
            click_cell("dw_2", 2, 0);
            click("pb_7");
            click("pb_13");
            click("pb_4");
            click_cell("dw_2", 3, 0);
            type("9\t丙\t丁\t");
            click_cell("dw_2", 1, 1);
            type("戊\t");
        }
    }

    void command() {
        if (is("RosterSave")) {
            click("pb_5");
        } else if (is("Draw")) {
            draw(1);
        } else {
            choose("ddlb_3", 0);
            click_with_password("pb_15");
        }
    }

    /// The messages that the command gave, and whether it showed its results to the hall.
    QString outcome() {
        QStringList seen{said()};
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() != "w_cqxs_dg" || !window->isVisible()) continue;
            seen << "结果窗口";
            delete window;
        }
        seen.removeAll("");
        return seen.join('|');
    }

    QString state() { return query(operation().state); }

    /// Runs the command on a disk that does not fail, and answers its steps.
    Counted count_steps() {
        store("count");
        Counted counted;
        counted.before = state();
        open_and_edit();
        FaultyDisk::arm();
        command();
        counted.steps = FaultyDisk::disarm();
        EXPECT_EQ(outcome(), operation().stored);
        counted.after = state();
        EXPECT_NE(counted.after, counted.before);
        return counted;
    }

    /// Runs this test again in a process of its own, which the disk kills before the step; its exit status.
    int run_killed_at(int at) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(child_folder, folder);
        environment.insert(child_kill_at, QString::number(at));
        environment.insert("TMPDIR", root.path());
        return run_this_test_again(environment, QProcess::ForwardedErrorChannel, 120'000);
    }

    bool is(const char* name) const { return operation().name == std::string_view(name); }
};

TEST_P(Faults, AFailedStepIsReportedLeavesNothingAndTheCommandCanBeRepeated) {
    const auto [steps, before, after] = count_steps();
    ASSERT_TRUE(steps.contains("sync folder")) << steps.join(", ").toStdString();
    for (int at = 1; at <= steps.size(); ++at) {
        for (const Fault fault : {Fault::Fail, Fault::Full}) {
            if (fault == Fault::Full && !steps[at - 1].startsWith("write")) continue;
            SCOPED_TRACE((fault == Fault::Full ? "disk full at step " : "failed step ") + std::to_string(at) + ": " +
                         steps[at - 1].toStdString());
            store(QString("failed-%1-%2").arg(at).arg(static_cast<int>(fault)));
            open_and_edit();
            FaultyDisk::arm(fault, at);
            command();
            FaultyDisk::disarm();
            // Once the journal is gone the change is in the file; a failed sync of the folder can no longer undo it.
            const bool is_stored = steps[at - 1] == "sync folder";
            EXPECT_EQ(outcome(), is_stored ? operation().stored : operation().failed);
            EXPECT_EQ(state(), is_stored ? after : before);
            if (is_stored) continue;
            command();
            EXPECT_EQ(outcome(), operation().stored);
            EXPECT_EQ(state(), after);
        }
    }
}

TEST_P(Faults, KilledAtAnyStepTheFileHoldsAllOrNothingAndTheProgramStartsOnIt) {
    if (const QString at = qEnvironmentVariable(child_kill_at); !at.isEmpty()) {
        folder = qEnvironmentVariable(child_folder);
        open_and_edit();
        FaultyDisk::arm(Fault::Kill, at.toInt());
        command();
        FAIL() << "the command ended before step " << at.toStdString();
    }

    const auto [steps, before, after] = count_steps();
    for (int at = 1; at <= steps.size(); ++at) {
        SCOPED_TRACE("killed before step " + std::to_string(at) + ": " + steps[at - 1].toStdString());
        store(QString("killed-%1").arg(at));
        other.disconnect();
        ASSERT_EQ(run_killed_at(at), FaultyDisk::killed);
        reconnect();
        const bool is_stored = steps[at - 1] == "sync folder";
        EXPECT_EQ(state(), is_stored ? after : before);
        open_and_edit();
        EXPECT_EQ(outcome(), "");
        if (is_stored) continue;
        command();
        EXPECT_EQ(outcome(), operation().stored);
        EXPECT_EQ(state(), after);
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, Faults, testing::Combine(testing::ValuesIn(operations), testing::Bool()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(std::get<Operation>(info.param).name) +
                                    (std::get<bool>(info.param) ? "Encrypted" : "");
                         });

}  // namespace
}  // namespace pavex
