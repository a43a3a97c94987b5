#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/result.h"

// The one place that reads and rewrites a PDF, with qpdf. Its headers don't build as C++20 under clang, so this
// interface stays within C++17 and its source file is built as C++17. The source file is a module of its own, loaded
// only when the program writes a PDF: qpdf and the dozen libraries that it needs then stay out of the program's start.

namespace pavex {

/// A glyph that a page shows: its font, counted among the file's fonts, and its code in that font.
struct ShownGlyph {
    int font;
    int code;
};

/// What the pages of a PDF show of their text, and the ToUnicode map of each of the file's fonts.
struct ShownText {
    std::vector<ShownGlyph> glyphs;  ///< in the order of the pages and their content
    /// False where a page shows text in a font with other codes than two bytes to a glyph.
    bool is_readable = true;
    std::vector<std::string> to_unicode;  ///< by font; empty where a font has none
};

/// Gives `mend` what the PDF shows, and returns the PDF with each font's ToUnicode map replaced by the one that
/// `mend` returns for it, where the font has one and the new one isn't empty. A failure, also one that `mend` throws,
/// gives its reason.
Result<QByteArray, QString> with_to_unicode_maps(const QByteArray& pdf,
                                                 const std::function<std::vector<std::string>(const ShownText&)>& mend);

/// The text of each glyph code in a ToUnicode map. Throws std::runtime_error where the map can't be read.
std::map<int, QString> read_to_unicode(const std::string& cmap);

/// The functions above, as the module holds them.
struct PdfFile {
    Result<QByteArray, QString> (*with_to_unicode_maps)(
        const QByteArray& pdf, const std::function<std::vector<std::string>(const ShownText&)>& mend);
    std::map<int, QString> (*read_to_unicode)(const std::string& cmap);
};

}  // namespace pavex
