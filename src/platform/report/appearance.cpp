#include "platform/report/appearance.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/report/code_point.h"
#include "platform/report/pdf_text.h"
#include "platform/report/units.h"

namespace pavex {
namespace {

constexpr double points_per_inch = 72;

/// The height of a line in a text of two lines, in font sizes: as close as Chinese characters can stand.
constexpr double tight_line = 1.05;

/// Where the glyphs of a text drawn on one line reach, up and down from the top of the line, with the line's height.
struct Ink {
    double top = 0;
    double bottom = 0;
    double line_height = 0;

    double height() const { return bottom - top; }
};

/// The ink of the text, with the marks that its fonts place above and below the letters.
Ink ink_of(const QString& text, const QFont& font, QPaintDevice* device) {
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    Ink ink{.top = line.height(), .bottom = 0, .line_height = line.height()};
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont drawing = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype glyph = 0; glyph < glyphs.size(); ++glyph) {
            const QRectF drawn = drawing.boundingRect(glyphs[glyph]).translated(positions[glyph]);
            if (drawn.isEmpty()) continue;
            ink.top = std::min(ink.top, drawn.top());
            ink.bottom = std::max(ink.bottom, drawn.bottom());
        }
    }
    if (ink.top > ink.bottom) ink.top = ink.bottom;
    return ink;
}

/// Whether every character of the text is in the first font that draws it. The fonts behind it draw scripts whose
/// marks stack above and below the letters, as Tibetan and Myanmar do, further from the line than a font size.
bool is_all_in_main_font(const QString& text, const QFont& font) {
    // A sheet or a display draws in a few fonts, by turns.
    thread_local std::vector<std::pair<QFont, QRawFont>> main_fonts;
    auto known = std::ranges::find(main_fonts, font, &std::pair<QFont, QRawFont>::first);
    if (known == main_fonts.end()) known = main_fonts.insert(main_fonts.end(), {font, QRawFont::fromFont(font)});
    const QRawFont& main_font = known->second;
    for (qsizetype at = 0; at < text.size();) {
        const CodePoint character = code_point_at(text, at);
        if (!main_font.supportsCharacter(character.value)) return false;
        at += character.size;
    }
    return true;
}

/// Draws the text at the scale in the box; a text whose ink, where Qt centres its line, would stand out of the box is
/// moved into it by as much.
void draw_line(QPainter& painter, QRectF box, Qt::Alignment alignment, const QString& text, double scale,
               const std::optional<Ink>& ink = std::nullopt) {
    scale = std::min(scale, 1.0);
    if (ink) {
        const double middle = box.center().y() - scale * ink->line_height / 2;
        const double out_above = box.top() - (middle + scale * ink->top);
        const double out_below = middle + scale * ink->bottom - box.bottom();
        if (out_above > 0)
            box.translate(0, out_above);
        else if (out_below > 0)
            box.translate(0, -out_below);
    }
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
    // these that has it, so common characters stay in Noto; naming the fallbacks keeps the choice of them from
    // depending on how fontconfig happens to sort the fonts of the machine. HanaMinB draws the ideographs of
    // Extensions B to F that BabelStone Han lacks, more than half of Extension B.
    QFont font(QStringList{face == Face::Tahoma ? "Tahoma" : "宋体", "Noto Sans CJK SC", "BabelStone Han", "HanaMinB"});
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
    // No character is wider than the font is high, and the main font's glyphs stand within a font size, so most
    // texts need no measuring.
    // Measured as it is drawn, its breaks as blanks; drawn as it stands, which the PDF's text keeps.
    const QString shown = on_one_line(text);
    const std::optional<Ink> ink = is_all_in_main_font(shown, painter.font())
                                       ? std::nullopt
                                       : std::optional(ink_of(shown, painter.font(), painter.device()));
    const double highest = ink && ink->height() > box.height() ? box.height() / ink->height() : 1;
    if (highest >= 1 && text.size() * font_size <= box.width()) return draw_line(painter, box, alignment, text, 1, ink);

    const QFontMetricsF metrics(painter.font(), painter.device());
    const double one_line = std::min(highest, box.width() / metrics.horizontalAdvance(shown));
    const double line_pitch = std::max(tight_line * font_size, ink ? ink->height() : 0);
    const double highest_for_two = std::min(1.0, box.height() / (2 * line_pitch));
    if (one_line >= highest_for_two) return draw_line(painter, box, alignment, text, one_line, ink);

    const qsizetype middle = middle_of(shown, metrics);
    const QString upper = text.first(middle);
    const QString lower = text.sliced(middle);
    const QString shown_upper = shown.first(middle);
    const QString shown_lower = shown.sliced(middle);
    const double wider = std::max(metrics.horizontalAdvance(shown_upper), metrics.horizontalAdvance(shown_lower));
    const double scale = std::min(highest_for_two, box.width() / wider);
    const double line_height = line_pitch * scale;
    const QRectF lower_box(box.left(), box.center().y(), box.width(), line_height);
    const auto ink_of_line = [&](const QString& line) {
        return ink ? std::optional(ink_of(line, painter.font(), painter.device())) : std::nullopt;
    };
    draw_line(painter, lower_box.translated(0, -line_height), alignment, upper, scale, ink_of_line(shown_upper));
    draw_line(painter, lower_box, alignment, lower, scale, ink_of_line(shown_lower));
}

}  // namespace pavex
