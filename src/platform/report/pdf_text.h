#pragma once

#include <QPainter>
#include <QPdfWriter>
#include <memory>
#include <optional>

#include "platform/report/pdf_file.h"

namespace pavex {

class KeptText;

/// A PDF writer that keeps each text drawn into it with the glyphs that it becomes, so that the file's text can
/// afterwards be made to read back as drawn.
///
/// Qt gives each glyph of an embedded font the lowest character below U+10000 that the font draws with it. Where a
/// font draws a radical and its ideograph alike, as the CJK fonts do, 一 then reads back as the radical ⼀, and a
/// character beyond U+FFFF reads back as nothing.
class TextKeepingPdfWriter : public QPdfWriter {
public:
    explicit TextKeepingPdfWriter(QIODevice* device);
    ~TextKeepingPdfWriter() override;

    bool newPage() override;

    /// Draws a text with the painter, whose device this is, as `draw_text` does, and keeps the glyphs that it becomes
    /// with the characters that each stands for.
    void draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text);

    /// Appends to `target`, which goes on from the end of the file that this writer wrote, read through the descriptor
    /// `written`, an update that makes each font's map from glyphs to characters give back the characters that each
    /// glyph was drawn for in most places, and each place where it was drawn for others carry those as its own text.
    /// What the file shows that wasn't drawn through this writer keeps Qt's character, a radical turned into its
    /// ideograph.
    Result<Done, PdfFault> write_with_drawn_text(int written, QIODevice& target);

private:
    std::unique_ptr<KeptText> kept_;
    int page_ = 0;                          ///< the page drawn on now, counted from 0
    std::optional<QTransform> page_space_;  ///< from the device's pixels to the page's points, once it is known
};

/// Draws a text on one line in a box, as `QPainter::drawText` does with the flags `Qt::AlignVCenter`,
/// `Qt::TextSingleLine` and `Qt::TextDontClip` beside the alignment, and a separator of lines or paragraphs as a blank.
/// A PDF writer that keeps its text keeps it too, as it stands.
void draw_text(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text);

/// Where on the page a text aligned so stands, laid out in the direction: the start of a text from the right is its
/// right end.
Qt::Alignment visual_alignment(Qt::Alignment alignment, Qt::LayoutDirection direction);

/// A text as `draw_text` lays it out: its line ends, tabs and separators of lines and paragraphs are blanks.
QString on_one_line(const QString& text);

/// The unified ideograph that a radical stands for, as Unicode pairs them; any other character is itself.
char32_t unified_ideograph(char32_t character);

}  // namespace pavex
