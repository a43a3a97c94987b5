#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include "platform/system/system_reasons.h"
#include "platform/ui/message_box.h"
#include "support/faulty_calls.h"
#include "support/print_service.h"
#include "support/site.h"
#include "support/this_test_again.h"

namespace pavex {
namespace {

/// Set for the copy of the test that prints while memory runs short.
constexpr const char* short_of_memory = "PAVEX_TEST_SHORT_OF_MEMORY";

QStringList qt_warnings;

/// A long sheet printed to a PDF file over an older one, in a process of its own whose memory runs short while it is
/// written.
class ShortMemory : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        if (!qEnvironmentVariableIsSet(short_of_memory)) return;
        prepare({rooms}, rooms);
        // A name that reads back only through the text maps that the program puts right.
        sql("update t_pavex set xm1 = '𠮷田', kc1 = xh");
        start();
        choose("ddlb_3", 1);
        ASSERT_TRUE(QDir().mkpath(folder));
        qt_warnings.clear();
        qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { qt_warnings << message; });
    }
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        Site::TearDown();
    }

    /// Runs this test again in a process of its own, whose threads all take their memory from one heap: a heap for
    /// each thread reserves far more than it uses, and would leave room beside the limit.
    static void run_short_of_memory() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(short_of_memory, "1");
        environment.insert("MALLOC_ARENA_MAX", "1");
        EXPECT_EQ(run_this_test_again(environment, QProcess::ForwardedChannels, 280'000), 0);
    }

    /// Prints copies of the first session's sign-in sheet over the file through the print dialog, answers the
    /// question about replacing it, and answers what the operator is told then.
    QString print(int copies) { return printed_copies(path, copies); }

    /// How many pages the file has, and how many times its text holds the name.
    std::pair<int, qsizetype> pages_and_names() const {
        const auto output = [](const QString& program, const QStringList& arguments) {
            QProcess process;
            process.start(program, arguments);
            process.waitForFinished(120'000);
            return QString::fromUtf8(process.readAllStandardOutput());
        };
        const auto pages = QRegularExpression(R"(Pages: *(\d+))").match(output("pdfinfo", {path}));
        return {pages.hasMatch() ? pages.captured(1).toInt() : 0, output("pdftotext", {"-q", path, "-"}).count("𠮷田")};
    }

    /// Prints over the older file with memory running short from the call on, and then once more with memory enough:
    /// the sheet is saved whole or refused for memory with the older file as it was, and the next one is saved.
    void print_short_of_memory(FaultyCalls::Call call, qint64 room) {
        SCOPED_TRACE(QString("short from the %1 call on, %2 KiB more")
                         .arg(call == FaultyCalls::Call::Unnamed ? "draft's" : "first read's")
                         .arg(room >> 10)
                         .toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(older) == older.size());
        file.close();
        FaultyCalls::limit_memory(call, room, folder);
        const QString told = print(copies);
        const int calls = FaultyCalls::disarm();
        EXPECT_GE(calls, 1) << "the call was never made";
        if (told.isEmpty()) {
            // A file that is saved is whole, and its text reads back.
            ++saved;
            EXPECT_EQ(pages_and_names(), whole);
        } else {
            ++refused;
            EXPECT_EQ(told, "内存不够，文件“sheet.pdf”没有保存。请关掉别的程序，或少打几份，再试一次。");
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), older);
            file.close();
        }
        EXPECT_EQ(print(1), "");
        EXPECT_EQ(pages_and_names(), std::pair(whole.first / copies, whole.second / copies));
    }

    static constexpr int rooms = 300;
    static constexpr int copies = 30;
    const QByteArray older = "the older file, which must stay whole";
    /// Of the sheet alone: the database is read too.
    QString folder = root.filePath("sheets");
    QString path = folder + "/sheet.pdf";
    std::pair<int, qsizetype> whole;
    int saved = 0;
    int refused = 0;
};

TEST_F(ShortMemory, TellsItKeepsTheOlderFileAndPrintsAgainWhereverMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps its own memory, and ends the process where the limit refuses it";
#endif
    if (!qEnvironmentVariableIsSet(short_of_memory)) return run_short_of_memory();

    ASSERT_EQ(print(copies), "");
    whole = pages_and_names();
    ASSERT_EQ(whole.second, qsizetype(rooms) * copies);
    // While the pages are drawn, where Qt's writing of each page takes 20 MB at once.
    for (int mebibytes = 2; mebibytes < 64; mebibytes += 4) {
        print_short_of_memory(FaultyCalls::Call::Unnamed, qint64(mebibytes) << 20);
    }
    // From the first read of the file on, as it is read back to put its text right, where qpdf takes what fails in
    // reading an object or a stream for a warning.
    for (const int kibibytes : {0, 64, 128, 192, 256, 384, 512, 768, 1024, 2048, 8192, 32768}) {
        print_short_of_memory(FaultyCalls::Call::Read, qint64(kibibytes) << 10);
    }
    EXPECT_GE(refused, 1);
    EXPECT_GE(saved, 1);
    // Each painter was ended: Qt's drawing was left whole wherever memory ran out.
    EXPECT_FALSE(qt_warnings.join('\n').contains("being painted")) << qt_warnings.join('\n').toStdString();
}

/// A sheet printed to a PDF file over an older one, in a folder whose file system gives back other than what was
/// written to it.
class ReadBack : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        prepare({rooms}, rooms);
        // A name that reads back only through the text maps that the program puts right.
        sql("update t_pavex set xm1 = '𠮷田', kc1 = xh");
        start();
        choose("ddlb_3", 1);
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    /// The text of the file, as a viewer reads it.
    QString text_of_the_file() const {
        QProcess reader;
        reader.start("pdftotext", {"-q", path, "-"});
        reader.waitForFinished(60'000);
        return QString::fromUtf8(reader.readAllStandardOutput());
    }

    static constexpr int rooms = 40;
    const QByteArray older = "the older file, which must stay whole";
    /// Of the sheet alone: the database is read too.
    QString folder = root.filePath("sheets");
    QString path = folder + "/sheet.pdf";
};

TEST_F(ReadBack, ThatFailsIsToldKeepsTheOlderFileAndTheNextPrintIsSaved) {
    const QString not_read_back = "文件“sheet.pdf”没有保存：刚写下的内容读不回来。\n";
    const QString check_the_disk = "\n磁盘或U盘可能有问题，请换一个位置再试。";
    const struct {
        const char* fault;
        int error;
        int at;  ///< the read of the draft, from 1, that the fault comes at
        QString told;
        QString told_after;  ///< where it isn't empty: what is told ends so, with the reason before it
    } cases[] = {
        {"the first read fails", EIO, 1, not_read_back + reason_for(EIO), {}},
        {"a later read fails", EIO, 3, not_read_back + reason_for(EIO), {}},
        {"the file is shorter than written", FaultyCalls::cut, 1, not_read_back + "文件比写下的短：", check_the_disk},
        {"the file holds other than was written", FaultyCalls::garble, 1, not_read_back, check_the_disk},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.fault);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(older) == older.size());
        file.close();
        FaultyCalls::arm(FaultyCalls::Call::Read, each.error, folder, each.at);
        const QString told = printed_copies(path, 1);
        EXPECT_GE(FaultyCalls::disarm(), each.at) << "the draft was not read back so often";
        if (each.told_after.isEmpty()) {
            EXPECT_EQ(told, each.told);
        } else {
            EXPECT_TRUE(told.startsWith(each.told) && told.endsWith(each.told_after) &&
                        told.size() > each.told.size() + each.told_after.size())
                << told.toStdString();
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), older);
        file.close();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"sheet.pdf"});
        // The program goes on, and prints the sheet whole.
        EXPECT_EQ(printed_copies(path, 1), "");
        EXPECT_EQ(text_of_the_file().count("𠮷田"), rooms);
    }
}

/// What the process holds that a print may leave behind: the entries of the folder for temporary files, and its open
/// descriptors, a line each.
QString held() {
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    QStringList held = entries(QDir::tempPath());
    for (const QString& descriptor : entries("/proc/self/fd")) held << "descriptor " + descriptor;
    return held.join('\n');
}

/// The printer of the test's print service, reached through the print dialog.
class AtThePrinter : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        PrintService::offer();
    }
    void TearDown() override {
        Site::TearDown();
        PrintService::on_description({}, {});
        PrintService::withdraw();
        if (temporary_files_before_) qputenv("TMPDIR", *temporary_files_before_);
    }

    /// Gives the process a folder for temporary files of its own, empty, until the test ends; answers it.
    QString own_temporary_files() {
        temporary_files_before_ = qgetenv("TMPDIR");
        const QString folder = root.filePath("temporary files");
        EXPECT_TRUE(QDir().mkpath(folder));
        qputenv("TMPDIR", QFile::encodeName(folder));
        return folder;
    }

    /// Prints copies of the sheet through the print dialog, on one side of the paper or both as chosen in the printer
    /// set-up, and answers what the operator is told.
    QString print(int copies = 1, bool two_sided = false) {
        in_dialog([&](QWidget& dialog) {
            auto* count = dialog.findChild<QAbstractSpinBox*>("em_1");
            count->setFocus();
            count->selectAll();
            type(QString::number(copies));
            in_dialog([&](QWidget& set_up) {
                set_up.findChild<QCheckBox*>("cbx_two_sided")->setChecked(two_sided);
                set_up.findChild<QPushButton*>("pb_confirm")->click();
            });
            dialog.findChild<QPushButton*>("pb_3")->click();
            dialog.findChild<QPushButton*>("pb_1")->click();
        });
        click("pb_16");
        return said();
    }

    /// How many pages the document of the printer's last job has; 0 where it is no whole PDF.
    int pages_of_last_job() const {
        QFile document(root.filePath("job.pdf"));
        if (!document.open(QIODevice::WriteOnly) || document.write(PrintService::last_job().document) < 0) return 0;
        document.close();
        QProcess info;
        info.start("pdfinfo", {document.fileName()});
        info.waitForFinished(60'000);
        const auto pages =
            QRegularExpression(R"(Pages: *(\d+))").match(QString::fromUtf8(info.readAllStandardOutput()));
        return info.exitCode() == 0 && pages.hasMatch() ? pages.captured(1).toInt() : 0;
    }

private:
    std::optional<QByteArray> temporary_files_before_;
};

TEST_F(AtThePrinter, HandsTheWholeJobToThePrintServiceWithTheCopiesAndSidesChosen) {
    prepare(std::vector<int>(sessions.size(), 40), 40);
    sql("update t_pavex set " + of_session("kc# = xh", 1) + ", " + of_session("kc# = xh", 2));
    start();
    own_temporary_files();
    const struct {
        int session;  ///< 0 for the summary, which lies across the paper
        int copies;
        bool two_sided;
        const char* title;
        const char* options;
    } cases[] = {
        {1, 1, false, "监考员抽签登记表", "media=A4;sides=one-sided"},
        {1, 3, true, "监考员抽签登记表", "media=A4;copies=3;Collate=True;sides=two-sided-long-edge"},
        {0, 1, true, "监考员抽签汇总表", "media=A4;sides=two-sided-short-edge;landscape="},
        {0, 2, false, "监考员抽签汇总表", "media=A4;copies=2;Collate=True;sides=one-sided;landscape="},
    };
    ASSERT_EQ(print(), "");
    const QString before = held();
    for (const auto& each : cases) {
        SCOPED_TRACE(QString("%1 copies of %2, two-sided %3")
                         .arg(each.copies)
                         .arg(each.title)
                         .arg(each.two_sided)
                         .toStdString());
        choose("ddlb_3", each.session);
        const int jobs = PrintService::jobs();
        EXPECT_EQ(print(each.copies, each.two_sided), "");
        EXPECT_EQ(PrintService::jobs(), jobs + 1);
        const PrintService::Job job = PrintService::last_job();
        EXPECT_EQ(job.printer, PrintService::printer);
        EXPECT_EQ(job.title, each.title);
        EXPECT_EQ(job.options, each.options);
        // One copy of the pages: the printer makes the others.
        EXPECT_EQ(pages_of_last_job(), each.session == 0 ? 3 : 1);
        EXPECT_EQ(held(), before);
    }
}

TEST_F(AtThePrinter, AJobThatIsNotSentIsToldAndLeavesNothing) {
    prepare({40}, 40);
    sql("update t_pavex set kc1 = xh");
    start();
    choose("ddlb_3", 1);
    const QString temporary_files = own_temporary_files();
    ASSERT_EQ(print(), "");
    const QString before = held();
    const int jobs = PrintService::jobs();

    PrintService::refuse_next("The printer is not accepting jobs.");
    EXPECT_EQ(print(), "打印失败，请检查打印机，或在“设置打印机”中另选一台。\nThe printer is not accepting jobs.");
    FaultyCalls::arm(FaultyCalls::Call::Write, ENOSPC, temporary_files);
    EXPECT_EQ(print(), "打印任务没有送出：存放打印任务的临时文件夹写不进去，请腾出磁盘空间再试。\n" + temporary_files +
                           "\n" + reason_for(ENOSPC));
    FaultyCalls::disarm();
    EXPECT_EQ(PrintService::jobs(), jobs);
    EXPECT_EQ(held(), before);
    EXPECT_EQ(print(), "");
    EXPECT_EQ(PrintService::jobs(), jobs + 1);
}

/// Set for the copy of the test that prints on a printer while memory runs short.
constexpr const char* short_at_the_printer = "PAVEX_TEST_SHORT_OF_MEMORY_AT_THE_PRINTER";

/// A sheet printed on a printer, in a process of its own whose memory runs short on the way, and whose folder for
/// temporary files is empty at its start.
class ShortMemoryAtThePrinter : public AtThePrinter {
protected:
    void SetUp() override {
        AtThePrinter::SetUp();
        if (!qEnvironmentVariableIsSet(short_at_the_printer)) return;
        prepare({rooms}, rooms);
        sql("update t_pavex set kc1 = xh");
        start();
        choose("ddlb_3", 1);
        // The memory that the print took is given back by the time that the operator is told.
        set_message_answerer([this](const Message& message) {
            FaultyCalls::lift_memory_limit();
            told << message.text;
            return true;
        });
    }

    /// Prints the first session's sign-in sheet through the print dialog, and answers what the operator is told.
    QString print() {
        in_dialog([&](QWidget& dialog) { dialog.findChild<QPushButton*>("pb_1")->click(); });
        click("pb_16");
        return std::exchange(told, {}).join('|');
    }

    /// Prints with memory made short by `limit`, and then once more with memory enough: the job is sent whole or
    /// refused for memory, and leaves nothing either way.
    void print_short_of_memory(const std::function<void()>& limit) {
        const QString before = held();
        const int jobs = PrintService::jobs();
        limit();
        const QString told = print();
        PrintService::on_description({}, {});
        FaultyCalls::disarm();
        if (told.isEmpty()) {
            ++sent;
            EXPECT_EQ(PrintService::jobs(), jobs + 1);
        } else {
            ++refused;
            EXPECT_EQ(told, "内存不够，打印任务没有送出。请关掉别的程序，或少打几份，再试一次。");
            EXPECT_EQ(PrintService::jobs(), jobs);
        }
        EXPECT_EQ(held(), before);
        EXPECT_EQ(print(), "");
    }

    QStringList told;
    int sent = 0;
    int refused = 0;

    static constexpr int rooms = 30;
};

TEST_F(ShortMemoryAtThePrinter, TellsItLeavesNothingAndPrintsAgainWhereverMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps its own memory, and ends the process where the limit refuses it";
#endif
    if (!qEnvironmentVariableIsSet(short_at_the_printer)) {
        const QTemporaryDir temporary_files;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(short_at_the_printer, "1");
        environment.insert("MALLOC_ARENA_MAX", "1");
        environment.insert("TMPDIR", temporary_files.path());
        EXPECT_EQ(run_this_test_again(environment, QProcess::ForwardedChannels, 280'000), 0);
        EXPECT_EQ(QDir(temporary_files.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList());
        return;
    }

    ASSERT_EQ(print(), "");
    ASSERT_EQ(PrintService::jobs(), 1);
    for (const int mebibytes : {0, 1, 4, 16, 31, 32, 33, 40, 48, 56, 64, 72, 96, 128}) {
        // From the printer's first description to Qt, where the printer is looked up, or from a later one, where the
        // job is set up; until Qt lets go of a description.
        for (const int description : {1, 2, 3}) {
            SCOPED_TRACE(
                QString("short from description %1 on, %2 MiB more").arg(description).arg(mebibytes).toStdString());
            print_short_of_memory([&] {
                // Counted outside the call, of which the service makes a copy each time.
                PrintService::on_description(
                    [description, mebibytes, given = std::make_shared<int>(0)] {
                        if (++*given == description) FaultyCalls::limit_memory_now(qint64(mebibytes) << 20);
                    },
                    [] { FaultyCalls::lift_memory_limit(); });
            });
        }
        // From the job's file on, while it is drawn and handed to the service.
        SCOPED_TRACE(QString("short from the job's file on, %1 MiB more").arg(mebibytes).toStdString());
        print_short_of_memory(
            [&] { FaultyCalls::limit_memory(FaultyCalls::Call::Unnamed, qint64(mebibytes) << 20, QDir::tempPath()); });
    }
    EXPECT_GE(refused, 1);
    EXPECT_GE(sent, 1);
}

}  // namespace
}  // namespace pavex
