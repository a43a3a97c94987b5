#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/result.h"

// The one place that reads and rewrites a PDF, with qpdf. Its headers don't build as C++20 under clang, so this
// interface stays within C++17 and its source file is built as C++17. The source file is a module of its own, loaded
// only when the program writes a PDF: qpdf and the dozen libraries that it needs then stay out of the program's start.

namespace pavex {

/// The order of a long sequence of glyphs, without the sequence: each glyph is numbered by where it first came, and
/// the sequence of those numbers is kept as its length and a digest. Two sequences of the same order pair up glyph
/// for glyph, the n-th distinct glyph of one with the n-th of the other, however long they are.
class GlyphOrder {
public:
    /// The number of the glyph that `key` names, counted in at the end of the sequence.
    std::uint32_t add(std::uint64_t key) {
        const auto [found, is_new] = numbers_.try_emplace(key, static_cast<std::uint32_t>(numbers_.size()));
        const std::uint32_t number = found->second;
        for (int byte = 0; byte < 4; ++byte) pending_.push_back(static_cast<char>(number >> (8 * byte)));
        if (pending_.size() >= 1 << 16) flush();
        ++length_;
        return number;
    }

    /// How many distinct glyphs have come.
    std::size_t distinct() const { return numbers_.size(); }

    bool is_same_as(GlyphOrder& other) {
        return length_ == other.length_ && distinct() == other.distinct() && digest() == other.digest();
    }

private:
    void flush() {
        digest_.addData(pending_);
        pending_.clear();
    }
    QByteArray digest() {
        if (result_.isEmpty()) {
            flush();
            result_ = digest_.result();
        }
        return result_;
    }

    std::unordered_map<std::uint64_t, std::uint32_t> numbers_;
    QByteArray pending_;
    QCryptographicHash digest_{QCryptographicHash::Sha256};
    QByteArray result_;
    std::uint64_t length_ = 0;
};

/// A glyph that a page shows: its font, counted among the file's fonts, and its code in that font.
struct ShownGlyph {
    int font;
    int code;
};

/// What the pages of a PDF show of their text, and the ToUnicode map of each of the file's fonts.
struct ShownText {
    std::vector<ShownGlyph> glyphs;  ///< each glyph once, in the order in which the pages first show it
    GlyphOrder order;                ///< of all glyphs shown, in the order of the pages and their content
    /// False where a page shows text in a font with other codes than two bytes to a glyph.
    bool is_readable = true;
    std::vector<std::string> to_unicode;  ///< by font; empty where a font has none
};

/// Why a PDF could not be put right. Where it could not be written, the device's own error says why.
struct PdfFault {
    enum class Kind {
        NotInstalled,     ///< the module that reads and rewrites PDFs could not be loaded
        UnexpectedShape,  ///< the file is written in a way that the module doesn't update; it is whole as it is
        Unreadable,
        NotDrawn,  ///< the pages could not be drawn
        CannotWrite,
        OutOfMemory,
    };
    Kind kind;
    QString reason;
};

using MendMaps = std::function<std::vector<std::string>(ShownText&)>;

/// Reads the PDF file that the descriptor `draft` holds, gives `mend` what it shows, and appends to `target`, which
/// goes on from the end of the same file, an update that replaces each font's ToUnicode map by the one that `mend`
/// returns for it, where the font has one and the new one isn't empty; where none is to be replaced, nothing. The
/// file is read as it is needed, through a descriptor of its own. The pages' content is followed on a thread for each
/// core, a few dozen pages at a time; `mend` is called on the calling thread. A failure, also one that `mend` throws,
/// gives its reason: where pages can't be read, that of the first of them. Where the file is whole but not of the
/// shape that the update is written for, nothing is appended, and the fault says so.
Result<Done, PdfFault> mend_to_unicode_maps(int draft, QIODevice& target, const MendMaps& mend);

/// The text of each glyph code in a ToUnicode map. Throws std::runtime_error where the map can't be read.
std::map<int, QString> read_to_unicode(const std::string& cmap);

/// The functions above, as the module holds them.
struct PdfFile {
    Result<Done, PdfFault> (*mend_to_unicode_maps)(int draft, QIODevice& target, const MendMaps& mend);
    std::map<int, QString> (*read_to_unicode)(const std::string& cmap);
};

}  // namespace pavex
