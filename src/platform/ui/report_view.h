#pragma once

#include <QAbstractScrollArea>

#include "platform/data/data_store.h"

namespace pavex {

/// Shows a form's bands to be read from afar, scaled to the control's width: as pages of newspaper columns if the form
/// asks for a preview, else as one list whose headings stay in view.
class ReportView : public QAbstractScrollArea {
public:
    explicit ReportView(QWidget* parent);

    DataStore& rows() { return rows_; }

    /// To be called after the rows or the form have changed.
    void lay_out();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double content_width() const;
    double scale() const;
    void paint_pages(QPainter& painter, const QRectF& in_view);
    void paint_list(QPainter& painter, const QRectF& in_view);

    DataStore rows_;
};

}  // namespace pavex
