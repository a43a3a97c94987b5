#include "platform/ui/report_view.h"

#include <QScrollBar>
#include <algorithm>

#include "platform/report/bands.h"
#include "platform/report/pages.h"
#include "platform/report/units.h"

namespace pavex {
namespace {

/// The preview's pages are A4, 297 mm high.
constexpr int paper_height = units_down(297 / 25.4 * pixels_per_inch);

/// A list of few columns is not blown up further: too few of its rows would be left in view.
constexpr double largest_scale = 2;

}  // namespace

ReportView::ReportView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that came and went would change the scale, and with that the need for it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

double ReportView::content_width() const {
    constexpr int right_gap = 14;
    const PrintSettings& print = rows_.form().print;
    return pixels_across(print.preview ? print.columns * print.column_width : rows_.form().width() + right_gap);
}

double ReportView::scale() const {
    const double filling = viewport()->width() / content_width();
    return rows_.form().print.preview ? filling : std::min(filling, largest_scale);
}

void ReportView::lay_out() {
    const BandHeights& bands = rows_.form().bands;
    if (bands.detail == 0) return;

    const auto on_screen = [this](int units) { return qRound(pixels_down(units) * scale()); };
    const int in_view = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(on_screen(bands.detail));
    if (rows_.form().print.preview) {
        // Page Down turns whole pages, and the last of them comes to stand at the top like the others.
        const Pages pages(rows_, paper_height);
        const int page_height = std::max(1, on_screen(pages.used_height()));
        const int step = page_height <= in_view ? in_view / page_height * page_height : in_view;
        bar->setPageStep(step);
        bar->setRange(0, pages.count() * page_height - step);
    } else {
        bar->setPageStep(in_view - on_screen(bands.header + bands.detail));
        bar->setRange(0, on_screen(bands.header + rows_.row_count() * bands.detail + bands.summary) - in_view);
    }
    viewport()->update();
}

void ReportView::resizeEvent(QResizeEvent* /*event*/) {
    lay_out();
}

void ReportView::paintEvent(QPaintEvent* /*event*/) {
    if (rows_.form().bands.detail == 0) return;
    QPainter painter(viewport());
    painter.translate(qRound((viewport()->width() - content_width() * scale()) / 2), -verticalScrollBar()->value());
    painter.scale(scale(), scale());

    const QRectF in_view = painter.transform().inverted().mapRect(QRectF(viewport()->rect()));
    if (rows_.form().print.preview) {
        paint_pages(painter, in_view);
    } else {
        paint_list(painter, in_view);
    }
}

void ReportView::paint_pages(QPainter& painter, const QRectF& in_view) {
    const Pages pages(rows_, paper_height);
    // Whole screen pixels, as the scroll bar counts them.
    const double page_height = std::max(1, qRound(pixels_down(pages.used_height()) * scale())) / scale();
    const int last = std::min(pages.count() - 1, static_cast<int>(in_view.bottom() / page_height));
    painter.setClipRect(in_view);
    for (int page = static_cast<int>(in_view.top() / page_height); page <= last; ++page) {
        painter.save();
        painter.translate(0, page * page_height);
        pages.paint(painter, page + 1);
        painter.restore();
    }
}

void ReportView::paint_list(QPainter& painter, const QRectF& in_view) {
    const double header_height = pixels_down(rows_.form().bands.header);
    paint_band(painter, rows_, Band::Header, {0, in_view.top()}, {});
    painter.setClipRect(in_view.adjusted(0, header_height, 0, 0));
    paint_rows(painter, rows_, {0, header_height}, {.row = 1}, rows_.row_count());
}

}  // namespace pavex
