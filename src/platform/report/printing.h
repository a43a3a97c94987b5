#pragma once

#include <QPageLayout>
#include <QPagedPaintDevice>

#include <functional>
#include <optional>

#include "platform/report/page_selection.h"
#include "platform/report/pages.h"
#include "platform/report/pdf_file.h"

namespace pavex {

struct WrittenPdf {
    std::optional<PdfFault> text_not_put_right;
    /// Empty, or why the disk did not confirm that the file will still be there after a loss of power.
    QString unconfirmed;
};

/// Why a sheet did not reach the printer.
struct PrinterFault {
    enum class Kind {
        NotSent,
        NotSpooled,  ///< the job could not be written into the folder for temporary files
        OutOfMemory,
    };
    Kind kind = Kind::NotSent;
    /// What the printer or the print service said, for the operator; where the job was not spooled, the folder and
    /// the system's reason, a line each.
    QString reason;
};

/// A sheet on its way to paper: upright where it fits, else landscape, and scaled down only if that is still too
/// narrow. A failure's reason is a text for the operator.
class PrintJob {
public:
    PrintJob(const DataStore& sheet, const QPageSize& paper, const PrintRequest& request);

    int page_count() const { return pages_.count(); }
    /// Whether the request leaves no page to print.
    bool is_empty() const { return selected_.empty(); }

    /// Hands all copies of the pages to the printer, as one job, once all of it is drawn. Whatever fails on the way,
    /// memory running out among it, leaves nothing behind and the program as it was, and is told.
    Result<Done, PrinterFault> send_to_printer(const QString& printer_name, bool two_sided) const;

    /// Writes the pages that a printer would put out, every copy of them. An older file is replaced only by a
    /// complete new one. Where the part that puts the file's text right can't be loaded, can't follow the text of the
    /// file that it has read back whole, or finds it in a shape that it doesn't update, the file is saved as Qt wrote
    /// it: its pages are whole, and the fault says why its text may read back otherwise than it was drawn. A file that
    /// can't be read back whole is not saved.
    Result<WrittenPdf, PdfFault> write_pdf(const QString& path) const;

    /// The paper, and which way the pages lie on it.
    const QPageLayout& page_layout() const { return layout_; }
    /// Draws the pages on a device that has been set to the page layout, every copy of them in turn.
    bool paint(QPagedPaintDevice& device) const { return paint(device, copies_, {}) == Painted::Drawn; }

private:
    enum class Painted { Drawn, NotDrawn, OutOfMemory };
    /// Draws `rounds` copies of the pages, and stops before the next copy where `has_failed` says so.
    Painted paint(QPagedPaintDevice& device, int rounds, const std::function<bool()>& has_failed) const;

    QString title_;
    QPageLayout layout_;
    double scale_;
    Pages pages_;
    std::vector<int> selected_;
    int copies_;
};

}  // namespace pavex
