#include "platform/report/appearance.h"

#include <QGlyphRun>
#include <QHash>
#include <QPainterPath>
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

/// Where the glyphs of a text drawn on one line reach, across from the line's start and down from its top, with the
/// line's advance and height. A mark without a letter before it is drawn before the start, and a mark at the end or a
/// glyph wider than its advance past the end.
struct Ink {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    double advance = 0;
    double line_height = 0;

    double height() const { return bottom - top; }
    /// How far across the line reaches, with its ink.
    double start() const { return std::min(left, 0.0); }
    double end() const { return std::max(right, advance); }
    double width() const { return end() - start(); }
};

bool is_mark(char32_t character) {
    const QChar::Category category = QChar::category(character);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

/// Whether every character of the text is in the first font that draws it, and none of them is a mark. The fonts
/// behind it draw scripts whose marks stack above and below the letters, as Tibetan and Myanmar do, further from the
/// line than a font size, and whose letters, as Tamil's are, may be wider than a font size; a mark may stand out
/// before the text's start or past its end.
bool is_plain(const QString& text, const QFont& font) {
    // A sheet or a display draws in a few fonts, by turns.
    thread_local std::vector<std::pair<QFont, QRawFont>> main_fonts;
    auto known = std::ranges::find(main_fonts, font, &std::pair<QFont, QRawFont>::first);
    if (known == main_fonts.end()) known = main_fonts.insert(main_fonts.end(), {font, QRawFont::fromFont(font)});
    const QRawFont& main_font = known->second;
    for (qsizetype at = 0; at < text.size();) {
        const CodePoint character = code_point_at(text, at);
        if (!main_font.supportsCharacter(character.value) || is_mark(character.value)) return false;
        at += character.size;
    }
    return true;
}

/// Draws the text at the scale in the box; a text whose ink, where Qt places its line, would stand out of the box is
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

        const Qt::Alignment across = visual_alignment(alignment, painter.layoutDirection());
        const double advance = scale * ink->advance;
        const double start = across & Qt::AlignRight     ? box.right() - advance
                             : across & Qt::AlignHCenter ? box.center().x() - advance / 2
                                                         : box.left();
        const double out_before = box.left() - (start + scale * ink->start());
        const double out_after = start + scale * ink->end() - box.right();
        if (out_before > 0)
            box.translate(out_before, 0);
        else if (out_after > 0)
            box.translate(-out_after, 0);
    }
    if (scale >= 1) return draw_text(painter, box, alignment, text);
    const QTransform transform = painter.transform();
    painter.translate(box.topLeft());
    painter.scale(scale, scale);
    draw_text(painter, QRectF(QPointF(), box.size() / scale), alignment, text);
    painter.setTransform(transform);
}

/// Whether a line may break before the character at `at` of `text`: the character before it and this one stand in
/// no surrogate pair, and no grapheme cluster holds both. Qt 6.4's finder of graphemes takes every unit after a Thai,
/// Bengali, Devanagari, Tibetan or Khmer letter for a cluster of its own, the halves of a pair among them, so its
/// boundaries are taken only where none of the rules of clusters that such texts hold forbids one.
bool may_break_before(const QString& text, qsizetype at) {
    if (at <= 0 || at >= text.size()) return false;
    if (text[at - 1].isHighSurrogate() && text[at].isLowSurrogate()) return false;
    const char32_t next = code_point_at(text, at).value;
    // Marks, selectors of variants, joiners, the tags of a flag's region and the colours of skin stay with what
    // comes before them, and a joiner with what comes after it.
    if (is_mark(next) || next == 0x200C || next == 0x200D || (next >= 0xE0020 && next <= 0xE007F) ||
        (next >= 0x1F3FB && next <= 0x1F3FF) || text[at - 1] == QChar(0x200D)) {
        return false;
    }
    // A flag is a pair of regional indicators, counted from the first of a row of them.
    const auto is_regional_indicator = [&](qsizetype end) {
        return end >= 2 && text[end - 2].isHighSurrogate() && code_point_at(text, end - 2).value >= 0x1F1E6 &&
               code_point_at(text, end - 2).value <= 0x1F1FF;
    };
    if (next >= 0x1F1E6 && next <= 0x1F1FF) {
        qsizetype indicators_before = 0;
        for (qsizetype end = at; is_regional_indicator(end); end -= 2) ++indicators_before;
        if (indicators_before % 2 == 1) return false;
    }
    return true;
}

/// A text laid out on one line as `draw_text` lays it out, to be measured.
class LaidOutLine {
public:
    LaidOutLine(const QString& text, const QPainter& painter) : layout_(text, painter.font(), painter.device()) {
        QTextOption option;
        option.setTextDirection(painter.layoutDirection());
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout_.setTextOption(option);
        layout_.beginLayout();
        line_ = layout_.createLine();
        layout_.endLayout();
    }

    double advance() const { return line_.naturalTextWidth(); }

    /// The ink of the text, with the marks that its fonts place around the letters.
    Ink ink() const {
        Ink ink{.left = advance(),
                .right = 0,
                .top = line_.height(),
                .bottom = 0,
                .advance = advance(),
                .line_height = line_.height()};
        for (const QGlyphRun& run : layout_.glyphRuns()) {
            const QRawFont drawing = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            // The font's box of a glyph is rounded to whole pixels, at times inwards, so the outline's is taken with
            // it. A long name draws few glyphs many times.
            QHash<quint32, QRectF> outlines;
            for (qsizetype glyph = 0; glyph < glyphs.size(); ++glyph) {
                auto outline = outlines.find(glyphs[glyph]);
                if (outline == outlines.end()) {
                    outline = outlines.insert(glyphs[glyph], drawing.boundingRect(glyphs[glyph]) |
                                                                 drawing.pathForGlyph(glyphs[glyph]).boundingRect());
                }
                const QRectF drawn = outline->translated(positions[glyph]);
                if (drawn.isEmpty()) continue;
                ink.left = std::min(ink.left, drawn.left());
                ink.right = std::max(ink.right, drawn.right());
                ink.top = std::min(ink.top, drawn.top());
                ink.bottom = std::max(ink.bottom, drawn.bottom());
            }
        }
        if (ink.top > ink.bottom) ink.top = ink.bottom;
        if (ink.left > ink.right) ink.left = ink.right;
        return ink;
    }

    /// Where the text splits into two halves of about equal width, between two clusters; 0 where it can't be split.
    qsizetype middle() const {
        const QString& text = layout_.text();
        const double half = advance() / 2;
        const int near_half = line_.xToCursor(half, QTextLine::CursorBetweenCharacters);
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        const auto next_break = [&](qsizetype from, qsizetype (QTextBoundaryFinder::*step)()) -> qsizetype {
            clusters.setPosition(from);
            if (clusters.isAtBoundary() && may_break_before(text, from)) return from;
            for (qsizetype at = (clusters.*step)(); at > 0; at = (clusters.*step)()) {
                if (may_break_before(text, at)) return at;
            }
            return -1;
        };
        const qsizetype after = next_break(near_half, &QTextBoundaryFinder::toNextBoundary);
        const qsizetype before = next_break(near_half, &QTextBoundaryFinder::toPreviousBoundary);
        if (after < 0 || before < 0) return std::max<qsizetype>({after, before, 0});
        const auto off_half = [&](qsizetype at) { return std::abs(line_.cursorToX(static_cast<int>(at)) - half); };
        return off_half(before) <= off_half(after) ? before : after;
    }

private:
    QTextLayout layout_;
    QTextLine line_;
};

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

QString drawn_form(const QString& text) {
    QString drawn;
    qsizetype copied = 0;
    for (qsizetype at = 0; at < text.size();) {
        // A character with the marks after it; only those that hold a mark can come out otherwise.
        qsizetype end = at + code_point_at(text, at).size;
        bool has_marks = false;
        while (end < text.size()) {
            const CodePoint next = code_point_at(text, end);
            if (!is_mark(next.value)) break;
            end += next.size;
            has_marks = true;
        }
        if (has_marks) {
            const QStringView typed = QStringView(text).sliced(at, end - at);
            // Only where Unicode composes something: a canonical equivalent of the same length may put its marks
            // in another order, or give an ideograph of compatibility its unified form, and is drawn as typed.
            const QString composed = typed.toString().normalized(QString::NormalizationForm_C);
            if (composed.size() < typed.size()) {
                drawn += QStringView(text).sliced(copied, at - copied);
                drawn += composed;
                copied = end;
            }
        }
        at = end;
    }
    if (copied == 0) return text;
    drawn += QStringView(text).sliced(copied);
    return drawn;
}

void draw_fitted_text(QPainter& painter, const QRectF& cell, Qt::Alignment alignment, const QString& typed) {
    if (typed.isEmpty() || cell.isEmpty()) return;
    const QString text = drawn_form(typed);
    const double font_size = painter.font().pixelSize();
    // Measured as it is drawn, its breaks as blanks; drawn with them, as the PDF's text keeps it.
    const QString shown = on_one_line(text);
    // No character of the main font is wider than the font is high, and its glyphs stand within a font size, so most
    // texts need no measuring. The ink of any other is measured as drawn.
    const bool plain = is_plain(shown, painter.font());
    if (plain && text.size() * font_size <= cell.width()) return draw_line(painter, cell, alignment, text, 1);

    // Laid out once: a name may be as long as a workbook's cell.
    const LaidOutLine whole(shown, painter);
    const std::optional<Ink> ink = plain ? std::nullopt : std::optional(whole.ink());
    // The device may draw a glyph up to two pixels of its own from where it was measured: the line stands on a whole
    // pixel, and the outline drawn larger than measured is fitted to the pixels at its own size.
    const double pixels = 2 / std::max(painter.combinedTransform().mapRect(QRectF(0, 0, 1, 1)).height(), 1e-6);
    const QRectF inside = cell.marginsRemoved({pixels, pixels, pixels, pixels});
    const QRectF& box = ink && !inside.isEmpty() ? inside : cell;
    const auto width_of = [](const LaidOutLine& line, const std::optional<Ink>& its_ink) {
        return its_ink ? its_ink->width() : line.advance();
    };
    const double highest = ink && ink->height() > box.height() ? box.height() / ink->height() : 1;
    const double one_line = std::min(highest, box.width() / width_of(whole, ink));
    const double line_pitch = std::max(tight_line * font_size, ink ? ink->height() : 0);
    const double highest_for_two = std::min(1.0, box.height() / (2 * line_pitch));
    const qsizetype middle = one_line >= highest_for_two ? 0 : whole.middle();
    if (middle == 0) return draw_line(painter, box, alignment, text, one_line, ink);

    const LaidOutLine shown_upper(shown.first(middle), painter);
    const LaidOutLine shown_lower(shown.sliced(middle), painter);
    const std::optional<Ink> upper_ink = ink ? std::optional(shown_upper.ink()) : std::nullopt;
    const std::optional<Ink> lower_ink = ink ? std::optional(shown_lower.ink()) : std::nullopt;
    const double wider = std::max(width_of(shown_upper, upper_ink), width_of(shown_lower, lower_ink));
    const double scale = std::min(highest_for_two, box.width() / wider);
    const double line_height = line_pitch * scale;
    const QRectF lower_box(box.left(), box.center().y(), box.width(), line_height);
    draw_line(painter, lower_box.translated(0, -line_height), alignment, text.first(middle), scale, upper_ink);
    draw_line(painter, lower_box, alignment, text.sliced(middle), scale, lower_ink);
}

qsizetype middle_of(const QString& text, const QPainter& painter) {
    return LaidOutLine(text, painter).middle();
}

}  // namespace pavex
