#include "platform/report/printing.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <malloc.h>

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <new>

#include "platform/report/pdf_text.h"
#include "platform/report/units.h"

namespace pavex {
namespace {

QSizeF size_in_pixels(const QPageLayout& layout) {
    return layout.fullRect(QPageLayout::Inch).size() * pixels_per_inch;
}

/// How many times the sheet's width fits across the paper.
double fit(const Form& form, const QPageLayout& layout) {
    return size_in_pixels(layout).width() / pixels_across(needed_paper_width(form));
}

QPageLayout layout_for(const Form& form, const QPageSize& paper) {
    QPageLayout layout(paper, QPageLayout::Portrait, QMarginsF());
    if (fit(form, layout) < 1) layout.setOrientation(QPageLayout::Landscape);
    return layout;
}

/// What the print service said to the job that Qt has just handed to it; empty where it took the job.
QString refusal_of_last_job() {
    // Qt's print support loads the service's library itself when it reaches a printer through it. Looked up only
    // then, the library and all that it needs stay out of the program's start.
    void* const service = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!service) return {};
    const auto last_error = reinterpret_cast<decltype(&cupsLastError)>(dlsym(service, "cupsLastError"));
    const auto last_error_text =
        reinterpret_cast<decltype(&cupsLastErrorString)>(dlsym(service, "cupsLastErrorString"));
    QString refusal;
    if (last_error && last_error_text && last_error() >= IPP_STATUS_ERROR_BAD_REQUEST) {
        refusal = QString::fromUtf8(last_error_text());
    }
    dlclose(service);
    return refusal;
}

/// A file whose writes reach the disk as they come, each whole or with the reason why not. A write of which the disk
/// takes only a part is tried again with the rest, so that the error says why; and a write that has failed is
/// remembered, since Qt's PDF writer goes on writing after one.
template <class File>
class UnbufferedFile : public File {
public:
    using File::File;

    bool open_unbuffered(QIODevice::OpenMode mode) { return File::open(mode | QIODevice::Unbuffered); }
    bool has_failed() const { return has_failed_; }

protected:
    qint64 writeData(const char* data, qint64 length) override {
        for (qint64 done = 0; done < length;) {
            const qint64 written = File::writeData(data + done, length - done);
            if (written <= 0) {
                has_failed_ = true;
                return -1;
            }
            done += written;
        }
        return length;
    }

private:
    bool has_failed_ = false;
};

Result<Done, PdfFault> copy(QFile& from, QIODevice& to) {
    const auto failure_of = [](const QIODevice& device) {
        return PdfFault{PdfFault::Kind::CannotWrite, device.errorString()};
    };
    if (!from.seek(0)) return failure_of(from);
    if (const QIODevice* failed = copy_blocks(from, to)) return failure_of(*failed);
    return Done{};
}

/// A sheet's first text is its title.
QString title_of(const Form& form) {
    return std::ranges::find(form.objects, FormObject::Kind::Text, &FormObject::kind)->text;
}

}  // namespace

PrintJob::PrintJob(const DataStore& sheet, const QPageSize& paper, const PrintRequest& request)
    : title_(title_of(sheet.form())),
      layout_(layout_for(sheet.form(), paper)),
      scale_(std::min(1.0, fit(sheet.form(), layout_))),
      pages_(sheet, units_down(size_in_pixels(layout_).height() / scale_)),
      selected_(select_pages(request, pages_.count())),
      copies_(request.copies) {}

Result<Done, QString> PrintJob::send_to_printer(const QString& printer_name, bool two_sided) const {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer_name);
    if (info.isNull()) return "找不到打印机“" + printer_name + "”。";

    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(title_);
    printer.setFullPage(true);
    printer.setPageSize(layout_.pageSize());
    printer.setPageOrientation(layout_.orientation());
    printer.setDuplex(two_sided ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    const bool printer_makes_copies = printer.supportsMultipleCopies();
    printer.setCopyCount(printer_makes_copies ? copies_ : 1);
    printer.setCollateCopies(true);
    if (!paint(printer, printer_makes_copies ? 1 : copies_) || printer.printerState() == QPrinter::Error) {
        return QString("打印任务没有送出。");
    }
    // Qt hands the job to the print service without looking at the answer.
    if (const QString refusal = refusal_of_last_job(); !refusal.isEmpty()) return refusal;
    return Done{};
}

Result<WrittenPdf, PdfFault> PrintJob::write_pdf(const QString& path) const try {
    // Reading a long file back takes memory for each of its pages, which goes back to the system once it is written.
    const struct GiveBack {
        ~GiveBack() { malloc_trim(0); }
    } give_back;
    UnbufferedFile<QSaveFile> file(path);
    if (!file.open_unbuffered(QIODevice::WriteOnly)) return PdfFault{PdfFault::Kind::CannotWrite, file.errorString()};
    // Qt's file is written beside the target first: its text is put right once all of it is drawn, and it is read
    // back as it is needed, so that no copy of the file is held in memory.
    const QFileInfo target(path);
    UnbufferedFile<QTemporaryFile> draft(target.dir().filePath("." + target.fileName() + ".XXXXXX"));
    if (!draft.open_unbuffered(QIODevice::ReadWrite)) return PdfFault{PdfFault::Kind::CannotWrite, draft.errorString()};
    TextKeepingPdfWriter writer(&draft);
    writer.setTitle(title_);
    writer.setPageLayout(layout_);
    const bool is_painted = paint(writer, copies_);
    if (draft.has_failed()) return PdfFault{PdfFault::Kind::CannotWrite, draft.errorString()};
    if (!is_painted) return PdfFault{PdfFault::Kind::Unreadable, QString("PDF文件没能生成。")};

    WrittenPdf written;
    if (const auto mended = writer.write_with_drawn_text(draft.fileName(), file); !mended) {
        if (mended.error().kind != PdfFault::Kind::NotInstalled) return mended.error();
        // Without the module the file is the one that Qt wrote, which prints the same.
        written.text_not_put_right = mended.error();
        if (const auto copied = copy(draft, file); !copied) return copied.error();
    }
    // Nothing waits in a buffer, which commit() would not write out for certain.
    if (!file.commit()) return PdfFault{PdfFault::Kind::CannotWrite, file.errorString()};
    return written;
} catch (const std::bad_alloc&) {
    return PdfFault{PdfFault::Kind::OutOfMemory, QString()};
}

bool PrintJob::paint(QPagedPaintDevice& device, int rounds) const {
    QPainter painter;
    if (!painter.begin(&device)) return false;
    painter.scale(scale_ * device.logicalDpiX() / pixels_per_inch, scale_ * device.logicalDpiY() / pixels_per_inch);
    bool is_first = true;
    for (int round = 0; round < rounds; ++round) {
        for (const int page : selected_) {
            if (!std::exchange(is_first, false) && !device.newPage()) return false;
            pages_.paint(painter, page);
        }
    }
    return painter.end();
}

}  // namespace pavex
