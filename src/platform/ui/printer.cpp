/*
 * Prints a sheet on a printer, or writes it as a PDF where there is none, and tells the operator
 * of failures in message boxes. The variable `choice` is the shared state: the set-up window
 * replaces it on confirmation and `print` reads it, so it lasts as long as the program runs.
 * `print` builds the job first and then settles on a printer; an empty printer name is what sends
 * the job to `print_to_file`. Failures come back as values, which are turned into the operator's
 * text here.
 */
#include "platform/ui/printer.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPrinterInfo>
#include <array>

#include "platform/report/printing.h"
#include "platform/system/system_reasons.h"
#include "platform/ui/export.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"

namespace pavex {
namespace {

/// A paper that the set-up offers, by the name that is on its packet. Qt's keys and names would read "ISOB4" or
/// "美国信纸 (Letter) / ANSI A".
struct Paper {
    QPageSize::PageSizeId size;
    const char* name;
};

// The order matters: `choice.paper` and the entries of the paper list both count by it. Index 0,
// A4, is in effect until another paper is confirmed.
constexpr std::array papers{Paper{QPageSize::A4, "A4"}, Paper{QPageSize::A3, "A3"}, Paper{QPageSize::B4, "B4"},
                            Paper{QPageSize::B5, "B5"}, Paper{QPageSize::Letter, "Letter"}};

struct PrinterChoice {
    QString printer;  ///< empty until the operator has chosen one
    int paper = 0;    ///< an index into `papers`
    bool two_sided = false;
};

PrinterChoice choice;

/// Empty on a machine without printers.
QString printer_in_effect() {
    if (!choice.printer.isEmpty()) return choice.printer;
    const QString usual = QPrinterInfo::defaultPrinterName();
    // Without a default printer the first one listed is taken. `value(0)` yields an empty string
    // for an empty list, where plain indexing would be out of range.
    return usual.isEmpty() ? QPrinterInfo::availablePrinterNames().value(0) : usual;
}

/// Qt's printer dialog would offer copies, odd or even pages and ranges a second time, and apply them again.
class PrinterSetup : public ResponseWindow {
public:
    explicit PrinterSetup(QWidget* owner) : ResponseWindow("w_printer_setup", "设置打印机", 2000, 760, owner) {
        add_label("st_printer", "打印机:", {55, 64, 300, 76}, Align::Right);
        QComboBox* printers = add_list("ddlb_printer", QPrinterInfo::availablePrinterNames(), 380, 48, 1560);
        printers->setCurrentText(printer_in_effect());
        printers->setPlaceholderText("本机没有打印机，将保存为PDF文件");

        add_label("st_paper", "纸张:", {55, 212, 300, 76}, Align::Right);
        QComboBox* paper = add_list("ddlb_paper", {}, 380, 196, 600);
        for (const Paper& each : papers) paper->addItem(each.name);
        // The index fits because the entries were added in the order of `papers`.
        paper->setCurrentIndex(choice.paper);

        auto* two_sided = add<QCheckBox>("cbx_two_sided", {380, 344, 600, 96}, QString("双面打印"));
        two_sided->setChecked(choice.two_sided);
        // Without printers there is nothing to pick, and two-sided printing has no bearing on a
        // PDF. The paper list stays enabled, since the PDF's pages use that paper too.
        printers->setEnabled(printers->count() > 0);
        two_sided->setEnabled(printers->count() > 0);

        QPushButton* confirm = add_button("pb_confirm", "确定", {1100, 496, 402, 132});
        confirm->setDefault(true);
        // The widget pointers are captured by value, because these local variables are gone by the
        // time the button is clicked.
        connect(confirm, &QPushButton::clicked, this, [=, this] {
            // The three settings are replaced together and only here, so cancelling leaves the
            // earlier choice as it was.
            choice = {printers->currentText(), paper->currentIndex(), two_sided->isChecked()};
            accept();
        });
        connect(add_button("pb_cancel", "取消", {1538, 496, 402, 132}), &QPushButton::clicked, this, &QDialog::reject);
    }
};

void complain(const QString& text) {
    message_box({Message::Kind::Stop, hint_title, text});
}

/// What the operator is told of a PDF that was not written as asked, and what to do next.
QString told_of(const PdfFault& fault, const QString& file) {
    // The kinds fall into two groups. With CannotWrite, OutOfMemory, NotDrawn and NotReadBack the
    // operator is left without the file; with the others the file is there, and only copying or
    // searching its text may go wrong.
    switch (fault.kind) {
        case PdfFault::Kind::CannotWrite: return "无法写入文件“" + file + "”，请换一个位置再试。\n" + fault.reason;
        case PdfFault::Kind::OutOfMemory:
            return "内存不够，文件“" + file + "”没有保存。请关掉别的程序，或少打几份，再试一次。";
        case PdfFault::Kind::NotInstalled:
            return "文件“" + file +
                   "”已保存，页面完好，但从中复制或搜索出来的文字可能不对：程序安装得不完整，缺少整理PDF文字的部分，"
                   "请重新安装程序。找过的位置：\n" +
                   fault.reason;
        case PdfFault::Kind::UnexpectedShape:
            return "文件“" + file +
                   "”已保存，页面完好，但从中复制或搜索出来的文字可能不对：本机生成的PDF文件的格式与程序所知的不同，"
                   "其中的文字没有整理。\n" +
                   fault.reason;
        case PdfFault::Kind::NotDrawn:
            return "文件“" + file + "”没有保存：页面没能画出来。请再试一次，仍不行就请少打几份。";
        case PdfFault::Kind::NotReadBack:
            return "文件“" + file + "”没有保存：刚写下的内容读不回来。\n" +
                   (fault.error != 0 ? reason_for(fault.error)
                                     : fault.reason + "\n磁盘或U盘可能有问题，请换一个位置再试。");
        case PdfFault::Kind::Unreadable: break;
    }
    return "文件“" + file + "”已保存，页面完好，但从中复制或搜索出来的文字可能不对：其中的文字没能整理好。\n" +
           fault.reason;
}

void print_to_file(const PrintJob& job, QWidget* owner) {
    const QString path = ask_file_to_save(owner, "没有打印机，保存为PDF文件", {"PDF文件 (*.pdf)"});
    if (path.isEmpty()) return;
    const QString file = QFileInfo(path).fileName();
    const auto written = job.write_pdf(path);
    if (!written) return complain(told_of(written.error(), file));
    // A file that was written can still call for two remarks. They are independent, so both may be
    // shown, one after the other.
    if (!written->unconfirmed.isEmpty()) warn_unconfirmed(file, written->unconfirmed);
    if (written->text_not_put_right) {
        message_box({Message::Kind::Information, hint_title, told_of(*written->text_not_put_right, file)});
    }
}

}  // namespace

void print_setup(QWidget* owner) {
    PrinterSetup(owner).exec();
}

void print(const DataStore& sheet, const PrintRequest& request, QWidget* owner) {
    const PrintJob job(sheet, QPageSize(papers.at(choice.paper).size), request);
    // Checked before a printer is looked for, so that a page selection without pages never leads
    // to a file dialog.
    if (job.is_empty())
        return complain(QString("没有符合条件的页可以打印（共%1页），请重新选择页码。").arg(job.page_count()));

    const QString printer = printer_in_effect();
    if (printer.isEmpty()) return print_to_file(job, owner);
    if (const auto sent = job.send_to_printer(printer, choice.two_sided); !sent) {
        switch (sent.error().kind) {
            case PrinterFault::Kind::OutOfMemory:
                return complain("内存不够，打印任务没有送出。请关掉别的程序，或少打几份，再试一次。");
            case PrinterFault::Kind::NotSpooled:
                return complain("打印任务没有送出：存放打印任务的临时文件夹写不进去，请腾出磁盘空间再试。\n" +
                                sent.error().reason);
            // Leaves the switch for the general message below, which points to the printer itself
            // rather than to memory or disk space.
            case PrinterFault::Kind::NotSent: break;
        }
        complain("打印失败，请检查打印机，或在“设置打印机”中另选一台。\n" + sent.error().reason);
    }
}

}  // namespace pavex
