#pragma once

#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>
#include <set>
#include <vector>

#include "platform/base/result.h"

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

    /// Keeps a line of text that the painter, whose device this is, is about to draw on one line.
    void keep(const QPainter& painter, const QString& text);

    /// The file that this writer wrote, with each font's map from glyphs to characters made to give back the
    /// characters that were drawn with each glyph. Where a glyph can't be told for certain from the texts, it keeps
    /// Qt's character, a radical turned into its ideograph.
    Result<QByteArray, QString> with_drawn_text(const QByteArray& written) const;

    struct Glyph {
        quint32 index;       ///< in the font that draws it
        int run;             ///< the glyphs of one run come from one font
        char32_t character;  ///< the character drawn with it; 0 where that is uncertain
    };

private:
    std::vector<Glyph> glyphs_;
    int runs_ = 0;
    std::set<char32_t> characters_;
};

/// Keeps a line of text that the painter is about to draw, where its device is a PDF writer that keeps them.
void keep_drawn_text(const QPainter& painter, const QString& text);

/// The unified ideograph that a radical stands for, as Unicode pairs them; any other character is itself.
char32_t unified_ideograph(char32_t character);

}  // namespace pavex
