#pragma once

#include <QByteArray>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextLayout>
#include <map>
#include <set>
#include <vector>

#include "platform/report/pdf_file.h"

namespace pavex {

/// A PDF writer that keeps each line of text drawn into it with the glyphs that it becomes, so that the file's text
/// can afterwards be made to read back as drawn.
///
/// Qt gives each glyph of an embedded font the lowest character below U+10000 that the font draws with it. Where a
/// font draws a radical and its ideograph alike, as the CJK fonts do, 一 then reads back as the radical ⼀, and a
/// character beyond U+FFFF reads back as nothing.
class TextKeepingPdfWriter : public QPdfWriter {
public:
    explicit TextKeepingPdfWriter(QIODevice* device) : QPdfWriter(device) {}

    /// Draws a text with the painter, whose device this is, as `draw_text` does, and keeps each line that it breaks
    /// into with the glyphs that those become.
    void draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text);

    /// Appends to `target`, which goes on from the end of the file that this writer wrote, read through the descriptor
    /// `written`, an update that makes each font's map from glyphs to characters give back the characters that were
    /// drawn with each glyph; nothing where no map needs it. Where a glyph can't be told for certain from the texts,
    /// it keeps Qt's character, a radical turned into its ideograph.
    Result<Done, PdfFault> write_with_drawn_text(int written, QIODevice& target);

    /// A glyph that has been drawn, once however often it was.
    struct Glyph {
        char32_t character = 0;     ///< the character drawn with it; 0 where no drawing of it tells one for certain
        bool is_ambiguous = false;  ///< drawn for two different characters
    };

private:
    void keep(const QTextLayout& layout, const QString& text);
    std::uint64_t face_of(const QRawFont& font);

    GlyphOrder order_;
    std::vector<Glyph> glyphs_;  ///< by their numbers in `order_`
    QHash<QRawFont, std::uint64_t> faces_;
    std::map<QByteArray, std::uint64_t> face_numbers_;
    std::set<char32_t> characters_;
};

/// Draws a text on one line in a box, as `QPainter::drawText` does with the flags `Qt::AlignVCenter`,
/// `Qt::TextSingleLine` and `Qt::TextDontClip` beside the alignment. A PDF writer that keeps its text keeps it too.
void draw_text(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text);

/// The unified ideograph that a radical stands for, as Unicode pairs them; any other character is itself.
char32_t unified_ideograph(char32_t character);

}  // namespace pavex
