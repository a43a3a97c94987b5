#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QProcess>

#include "support/site.h"

namespace pavex {
namespace {

class PrinterSetupTest : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        prepare({3}, 5);
        start();
    }

    /// Chooses the paper in the printer set-up of the print dialog, prints the summary sheet and answers what the
    /// set-up offered with the chosen item first.
    QString print_on(const QString& paper, const QString& path) {
        QString offered;
        in_dialog([&](QWidget& print_dialog) {
            in_dialog([&](QWidget& set_up) {
                auto* papers = set_up.findChild<QComboBox*>("ddlb_paper");
                offered = papers->currentText();
                for (int item = 0; item < papers->count(); ++item) offered += ' ' + papers->itemText(item);
                papers->setCurrentText(paper);
                set_up.findChild<QPushButton*>("pb_confirm")->click();
            });
            print_dialog.findChild<QPushButton*>("pb_3")->click();
            pick_file(path);
            print_dialog.findChild<QPushButton*>("pb_1")->click();
        });
        click("pb_16");
        return offered;
    }

    /// The size of the first page, in whole millimetres, the shorter side first: the summary sheet lies across.
    static QString page_size(const QString& path) {
        QProcess reader;
        reader.start("pdfinfo", {path});
        reader.waitForFinished();
        const auto size = QRegularExpression(R"(Page size: *([\d.]+) x ([\d.]+) pts)")
                              .match(QString::fromUtf8(reader.readAllStandardOutput()));
        if (!size.hasMatch()) return "no PDF";
        const auto mm = [&](int part) { return qRound(size.captured(part).toDouble() * 25.4 / 72); };
        return QString("%1x%2").arg(std::min(mm(1), mm(2))).arg(std::max(mm(1), mm(2)));
    }
};

TEST_F(PrinterSetupTest, OffersThePapersByTheirKnownNamesAndPrintsOnTheOneChosen) {
    EXPECT_EQ(print_on("B5", root.filePath("b5.pdf")), "A4 A4 A3 B4 B5 Letter");
    EXPECT_EQ(page_size(root.filePath("b5.pdf")), "176x250");
    EXPECT_EQ(print_on("A4", root.filePath("a4.pdf")), "B5 A4 A3 B4 B5 Letter");
    EXPECT_EQ(page_size(root.filePath("a4.pdf")), "210x297");
}

/// Where the tests find the part that puts a PDF's text right, when they run from a folder without it.
constexpr const char* module_folder = "PAVEX_TESTS_PDF_MODULE_FOLDER";

class WithoutPdfModule : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        if (!qEnvironmentVariableIsSet(module_folder)) GTEST_SKIP() << "runs from a folder of its own";
        prepare({3}, 3);
        sql("update t_pavex set xm1 = '𠮷田', kc1 = xh");
        start();
    }
};

TEST_F(WithoutPdfModule, TheSheetIsSavedWithWhereThePartWasLookedForAndTheNextPrintLooksAgain) {
    const QDir programs(QCoreApplication::applicationDirPath());
    const QString beside = programs.filePath("libpavex_pdf.so");
    const QString installed = QDir::cleanPath(programs.filePath("../lib/pavex/libpavex_pdf.so"));
    // The pages are whole: a viewer reads the name, but for the character that only the mended text holds, and
    // perhaps as a radical.
    const QString unmended = printed_sign_in_sheet(root.filePath("without.pdf"));
    EXPECT_TRUE(unmended.contains(QRegularExpression("[田⽥]"))) << unmended.toStdString();
    const QString told = said();
    EXPECT_TRUE(
        told.startsWith("文件“without.pdf”已保存，页面完好，但从中复制或搜索出来的文字可能不对：程序安装得不"
                        "完整，缺少整理PDF文字的部分，请重新安装程序。找过的位置：\n" +
                        beside + "（"))
        << told.toStdString();
    EXPECT_TRUE(told.contains("\n" + installed + "（")) << told.toStdString();

    ASSERT_TRUE(QFile::copy(QDir(qEnvironmentVariable(module_folder)).filePath("libpavex_pdf.so"), beside));
    EXPECT_TRUE(printed_sign_in_sheet(root.filePath("with.pdf")).contains("𠮷田"));
    EXPECT_EQ(said(), "");
}

TEST(PdfModule, AMissingOneIsToldAndLookedForAgain) {
    // The tests once more, from a folder of their own, where the part is not beside them. A link of the program
    // starts it from there.
    const QString programs = QCoreApplication::applicationDirPath();
    const QTemporaryDir alone(programs + "/alone-XXXXXX");
    const QString program = alone.filePath("pavex-tests");
    ASSERT_EQ(link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
                   QFile::encodeName(program).constData()),
              0);
    QProcess tests;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(module_folder, programs);
    tests.setProcessEnvironment(environment);
    tests.setProcessChannelMode(QProcess::MergedChannels);
    tests.start(program, {"--gtest_filter=WithoutPdfModule.*"});
    ASSERT_TRUE(tests.waitForFinished(120'000));
    const QString output = QString::fromUtf8(tests.readAll());
    EXPECT_EQ(tests.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

}  // namespace
}  // namespace pavex
