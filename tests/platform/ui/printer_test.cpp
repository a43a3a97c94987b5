#include <QComboBox>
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

}  // namespace
}  // namespace pavex
