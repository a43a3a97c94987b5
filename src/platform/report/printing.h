#pragma once

#include <QPageLayout>
#include <QPagedPaintDevice>

#include "platform/report/page_selection.h"
#include "platform/report/pages.h"

namespace pavex {

/// A sheet on its way to paper: upright where it fits, else landscape, and scaled down only if that is still too
/// narrow. A failure's reason is a text for the operator.
class PrintJob {
public:
    PrintJob(const DataStore& sheet, const QPageSize& paper, const PrintRequest& request);

    int page_count() const { return pages_.count(); }
    /// Whether the request leaves no page to print.
    bool is_empty() const { return selected_.empty(); }

    Result<Done, QString> send_to_printer(const QString& printer_name, bool two_sided) const;

    /// Writes the pages that a printer would put out, every copy of them. An older file is replaced only by a
    /// complete new one.
    Result<Done, QString> write_pdf(const QString& path) const;

private:
    bool paint(QPagedPaintDevice& device, int rounds) const;

    QString title_;
    QPageLayout layout_;
    double scale_;
    Pages pages_;
    std::vector<int> selected_;
    int copies_;
};

}  // namespace pavex
