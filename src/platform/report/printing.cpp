#include "platform/report/printing.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/report/pdf_text.h"
#include "platform/report/units.h"
#include "platform/system/descriptor.h"
#include "platform/system/memory_held_back.h"
#include "platform/system/saved_file.h"
#include "platform/system/system_reasons.h"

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

/// A call of the print service, found as Qt's own calls of it are found: in the program's global scope first, and
/// else in the service's library, which Qt's print support has loaded by the time that a printer is known to it, and
/// holds until the program ends. Looked up only then, the library and all that it needs stay out of the program's
/// start. Null where neither has it.
template <class Function>
Function* print_service_call(const char* name) {
    if (void* const global = dlsym(RTLD_DEFAULT, name)) return reinterpret_cast<Function*>(global);
    void* const service = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!service) return nullptr;
    void* const found = dlsym(service, name);
    dlclose(service);
    return reinterpret_cast<Function*>(found);
}

/// A file without a name in the folder for temporary files, to draw a printer's job into; none where it can't be made,
/// and errno says why. On a file system that holds no file without a name it loses its name as soon as it is made.
/// Nothing of it outlasts its descriptor, wherever the program ends.
Descriptor unnamed_spool_file() {
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    const int unnamed = ::openat(AT_FDCWD, folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return Descriptor(unnamed);
    QByteArray name = folder + "/.pavex-print-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.constData());
    return Descriptor(named);
}

/// The options with which Qt hands a job to the print service: the paper by the printer's own name for it, the copies
/// where the printer makes them, and two-sided printing where the printer offers it, turned over like a book.
std::vector<std::pair<QByteArray, QByteArray>> job_options(const QPrinter& printer) {
    const QPageLayout layout = printer.pageLayout();
    const bool is_landscape = layout.orientation() == QPageLayout::Landscape;
    std::vector<std::pair<QByteArray, QByteArray>> options{{"media", layout.pageSize().key().toUtf8()}};
    if (printer.copyCount() > 1) {
        options.emplace_back("copies", QByteArray::number(printer.copyCount()));
        if (printer.collateCopies()) options.emplace_back("Collate", "True");
    }
    switch (printer.duplex()) {
        case QPrinter::DuplexNone: options.emplace_back("sides", "one-sided"); break;
        case QPrinter::DuplexAuto:
            options.emplace_back("sides", is_landscape ? "two-sided-short-edge" : "two-sided-long-edge");
            break;
        case QPrinter::DuplexLongSide: options.emplace_back("sides", "two-sided-long-edge"); break;
        case QPrinter::DuplexShortSide: options.emplace_back("sides", "two-sided-short-edge"); break;
    }
    if (is_landscape) options.emplace_back("landscape", "");
    return options;
}

/// What the print service says of the job that it has just been handed and refused.
QString refusal_of_last_job() {
    const auto last_error_text = print_service_call<decltype(cupsLastErrorString)>("cupsLastErrorString");
    const char* const text = last_error_text ? last_error_text() : nullptr;
    return text && *text ? QString::fromUtf8(text) : QString("打印服务没有接受这个任务。");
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
    const auto not_spooled = [](const QString& reason) {
        return PrinterFault{PrinterFault::Kind::NotSpooled, QDir::toNativeSeparators(QDir::tempPath()) + "\n" + reason};
    };
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer_name);
    if (info.isNull()) return not_sent("找不到打印机“" + printer_name + "”。");
    const auto print_file = print_service_call<decltype(cupsPrintFile)>("cupsPrintFile");
    if (!print_file) return not_sent("打印服务没有装好。");

    // Qt's printer settles what the printer takes of the job, as it would for a job of its own. It draws none: where
    // memory ran out on the way, its job would leave its spool file behind, open. The job is drawn instead into a
    // file of the program's own, which the print service is handed once it is whole, and which is dropped where it
    // isn't.
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(title_);
    printer.setFullPage(true);
    printer.setPageSize(layout_.pageSize());
    printer.setPageOrientation(layout_.orientation());
    printer.setDuplex(two_sided ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    const bool printer_makes_copies = printer.supportsMultipleCopies();
    printer.setCopyCount(printer_makes_copies ? copies_ : 1);
    printer.setCollateCopies(true);

    const Descriptor spool_file = unnamed_spool_file();
    if (spool_file.number() < 0) return not_spooled(reason_for(errno));
    QFile spool;
    if (!spool.open(spool_file.number(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return not_spooled(spool.errorString());
    Painted painted = Painted::NotDrawn;
    {
        QPdfWriter job(&spool);
        job.setTitle(title_);
        job.setResolution(printer.resolution());
        job.setPageLayout(printer.pageLayout());
        // A folder that is full is told of at once, not after all the copies.
        painted = paint(job, printer_makes_copies ? 1 : copies_, [&] { return spool.error() != QFile::NoError; });
    }
    // Qt tells a full disk apart from other failures to write, whose reason it gives only in the system's words.
    if (spool.error() != QFile::NoError || !spool.flush()) {
        return not_spooled(spool.error() == QFile::ResourceError ? reason_for(ENOSPC) : spool.errorString());
    }
    if (painted == Painted::OutOfMemory) return PrinterFault{PrinterFault::Kind::OutOfMemory, QString()};
    if (painted == Painted::NotDrawn) return not_sent("打印任务没有画出来。");

    const std::vector<std::pair<QByteArray, QByteArray>> options = job_options(printer);
    std::vector<cups_option_t> listed;
    listed.reserve(options.size());
    for (const auto& [name, value] : options)
        listed.push_back({const_cast<char*>(name.constData()), const_cast<char*>(value.constData())});
    // The file has no name of its own: the service reads it through the one that the system gives its descriptor.
    const QByteArray spool_name = "/proc/self/fd/" + QByteArray::number(spool_file.number());
    if (print_file(printer.printerName().toUtf8().constData(), spool_name.constData(), title_.toUtf8().constData(),
                   static_cast<int>(listed.size()), listed.data()) == 0) {
        return not_sent(refusal_of_last_job());
    }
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
        if (kind == PdfFault::Kind::CannotWrite || kind == PdfFault::Kind::OutOfMemory ||
            kind == PdfFault::Kind::NotReadBack) {
            return mended.error();
        }
        // The file is then the one that Qt wrote, which prints the same: nothing has been appended to it.
        written.text_not_put_right = mended.error();
    }
    const auto committed = file.commit();
    if (!committed) return PdfFault{PdfFault::Kind::CannotWrite, committed.error()};
    written.unconfirmed = committed->unconfirmed;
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
