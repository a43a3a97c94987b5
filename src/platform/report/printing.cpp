#include "platform/report/printing.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <malloc.h>

#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <memory>
#include <new>

#include "platform/report/pdf_text.h"
#include "platform/report/units.h"
#include "platform/system/memory_held_back.h"
#include "platform/system/saved_file.h"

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

// Memory held back while a sheet is drawn, and let go of where memory runs out, so that Qt can still end the file:
// ending it writes the page at hand, as each page is written, through two buffers of 10 MB, and then the fonts.
constexpr std::size_t memory_kept_back = 32 << 20;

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

Result<Done, PrinterFault> PrintJob::send_to_printer(const QString& printer_name, bool two_sided) const try {
    const auto not_sent = [](const QString& reason) { return PrinterFault{PrinterFault::Kind::NotSent, reason}; };
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer_name);
    if (info.isNull()) return not_sent("找不到打印机“" + printer_name + "”。");

    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(title_);
    printer.setFullPage(true);
    printer.setPageSize(layout_.pageSize());
    printer.setPageOrientation(layout_.orientation());
    printer.setDuplex(two_sided ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    const bool printer_makes_copies = printer.supportsMultipleCopies();
    printer.setCopyCount(printer_makes_copies ? copies_ : 1);
    printer.setCollateCopies(true);
    const Painted painted = paint(printer, printer_makes_copies ? 1 : copies_, {});
    if (painted == Painted::OutOfMemory) return PrinterFault{PrinterFault::Kind::OutOfMemory, QString()};
    if (painted == Painted::NotDrawn || printer.printerState() == QPrinter::Error)
        return not_sent("打印任务没有送出。");
    // Qt hands the job to the print service without looking at the answer.
    if (const QString refusal = refusal_of_last_job(); !refusal.isEmpty()) return not_sent(refusal);
    return Done{};
} catch (const std::bad_alloc&) {
    return PrinterFault{PrinterFault::Kind::OutOfMemory, QString()};
}

Result<WrittenPdf, PdfFault> PrintJob::write_pdf(const QString& path) const try {
    // Reading a long file back takes memory for each of its pages, which goes back to the system once it is written.
    const struct GiveBack {
        ~GiveBack() { malloc_trim(0); }
    } give_back;
    // Qt writes straight into the file that replaces the older one, which has no name until it is whole and on the
    // disk: nothing is left of it wherever the program ends, and no copy needs room beside it. Its text is put right
    // once all of it is drawn, by an update appended to it; it is read back for that as it is needed.
    SavedFile file(path);
    const auto not_written = [&] { return PdfFault{PdfFault::Kind::CannotWrite, file.errorString()}; };
    if (!file.open(QIODevice::WriteOnly)) return not_written();
    TextKeepingPdfWriter writer(&file);
    writer.setTitle(title_);
    writer.setPageLayout(layout_);
    // A disk that has failed is told of at once, not after all the copies.
    const Painted painted = paint(writer, copies_, [&] { return file.has_failed(); });
    if (file.has_failed()) return not_written();
    if (painted == Painted::OutOfMemory) return PdfFault{PdfFault::Kind::OutOfMemory, QString()};
    if (painted == Painted::NotDrawn) return PdfFault{PdfFault::Kind::NotDrawn, QString()};
    if (!file.flush()) return not_written();

    WrittenPdf written;
    if (const auto mended = writer.write_with_drawn_text(file.descriptor(), file); !mended) {
        const PdfFault::Kind kind = mended.error().kind;
        if (kind == PdfFault::Kind::CannotWrite || kind == PdfFault::Kind::OutOfMemory) return mended.error();
        // The file is then the one that Qt wrote, which prints the same: nothing has been appended to it.
        written.text_not_put_right = mended.error();
    }
    if (const auto committed = file.commit(); !committed)
        return PdfFault{PdfFault::Kind::CannotWrite, committed.error()};
    return written;
} catch (const std::bad_alloc&) {
    return PdfFault{PdfFault::Kind::OutOfMemory, QString()};
}

PrintJob::Painted PrintJob::paint(QPagedPaintDevice& device, int rounds,
                                  const std::function<bool()>& has_failed) const {
    MemoryHeldBack kept_back(memory_kept_back);
    if (!kept_back.is_held()) return Painted::OutOfMemory;
    std::unique_ptr<QPainter> painter;
    try {
        painter = std::make_unique<QPainter>();
        if (!painter->begin(&device)) return Painted::NotDrawn;
        painter->scale(scale_ * device.logicalDpiX() / pixels_per_inch,
                       scale_ * device.logicalDpiY() / pixels_per_inch);
        const bool is_drawn = [&] {
            bool is_first = true;
            const auto goes_on = [&] { return !has_failed || !has_failed(); };
            for (int round = 0; round < rounds && goes_on(); ++round) {
                for (const int page : selected_) {
                    if (!goes_on()) break;
                    if (!std::exchange(is_first, false) && !device.newPage()) return false;
                    pages_.paint(*painter, page);
                }
            }
            return true;
        }();
        // Ended here also where a page failed, so that memory running out while it ends is caught below.
        const bool is_ended = painter->end();
        return is_drawn && is_ended ? Painted::Drawn : Painted::NotDrawn;
    } catch (const std::bad_alloc&) {
        // Qt's painting is not made to be left by an exception: the painter is ended here, while that can still
        // succeed, since its destructor would end it too, and a second exception there would end the program.
        kept_back.let_go();
        // A printer's job goes to the print service as its painter ends, and Qt has no way to cancel it: the painter
        // of a job that is not whole is let go of unended, so that no part of the job is printed.
        if (dynamic_cast<QPrinter*>(&device)) {
            (void)painter.release();
            return Painted::OutOfMemory;
        }
        try {
            if (painter && painter->isActive()) painter->end();
        } catch (const std::bad_alloc&) {
            // One that can't be ended is let go of as it is; the file that it was drawing is not kept.
            (void)painter.release();
        }
        return Painted::OutOfMemory;
    }
}

}  // namespace pavex
