#include "platform/report/appearance.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "platform/report/pdf_text.h"
#include "platform/report/units.h"

namespace pavex {
namespace {

constexpr double points_per_inch = 72;

/// The height of a line in a text of two lines, in font sizes: as close as Chinese characters can stand.
constexpr double tight_line = 1.05;

void draw_line(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text, double scale) {
    if (scale >= 1) return draw_text(painter, box, alignment, text);
    const QTransform transform = painter.transform();
    painter.translate(box.topLeft());
    painter.scale(scale, scale);
    draw_text(painter, QRectF(QPointF(), box.size() / scale), alignment, text);
    painter.setTransform(transform);
}

/// Where the text splits into two halves of about equal width, between two characters.
qsizetype middle_of(const QString& text, const QFontMetricsF& metrics) {
    const double half = metrics.horizontalAdvance(text) / 2;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype middle = characters.toNextBoundary();
    while (middle < text.size() && metrics.horizontalAdvance(text.first(middle)) < half) {
        middle = characters.toNextBoundary();
    }
    return middle;
}

}  // namespace

QFont layout_font(Face face, int points, bool bold) {
    // Names hold characters of the later CJK extensions that Noto lacks. Qt takes each character from the first of
    // these that has it, so common characters stay in Noto; naming the fallback keeps the choice of it from depending
    // on how fontconfig happens to sort the fonts of the machine.
    QFont font(QStringList{face == Face::Tahoma ? "Tahoma" : "宋体", "Noto Sans CJK SC", "BabelStone Han"});
    font.setPixelSize(qRound(points * pixels_per_inch / points_per_inch));
    font.setBold(bold);
    // Hinted widths would not hold when a page is scaled to the window or the paper.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

QFont layout_font(const Style& style) {
    return layout_font(Face::Tahoma, style.points, style.bold);
}

QColor to_colour(const Value& code) {
    const int number = code.number().value_or(Transparent);
    if (number == Transparent) return Qt::transparent;
    if (number == WindowText) return Qt::black;
    return {number & 0xff, (number >> 8) & 0xff, (number >> 16) & 0xff};
}

Qt::Alignment to_alignment(Align align) {
    if (align == Align::Centre) return Qt::AlignHCenter;
    return align == Align::Left ? Qt::AlignLeft : Qt::AlignRight;
}

void draw_fitted_text(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) {
    if (text.isEmpty() || box.isEmpty()) return;
    const double font_size = painter.font().pixelSize();
    // No character is wider than the font is high, so most texts need no measuring.
    if (text.size() * font_size <= box.width()) return draw_line(painter, box, alignment, text, 1);

    const QFontMetricsF metrics(painter.font(), painter.device());
    const double one_line = box.width() / metrics.horizontalAdvance(text);
    const double highest_for_two = std::min(1.0, box.height() / (2 * tight_line * font_size));
    if (one_line >= highest_for_two) return draw_line(painter, box, alignment, text, one_line);

    const qsizetype middle = middle_of(text, metrics);
    const QString upper = text.first(middle);
    const QString lower = text.sliced(middle);
    const double wider = std::max(metrics.horizontalAdvance(upper), metrics.horizontalAdvance(lower));
    const double scale = std::min(highest_for_two, box.width() / wider);
    const double line_height = tight_line * font_size * scale;
    const QRectF lower_box(box.left(), box.center().y(), box.width(), line_height);
    draw_line(painter, lower_box.translated(0, -line_height), alignment, upper, scale);
    draw_line(painter, lower_box, alignment, lower, scale);
}

}  // namespace pavex
