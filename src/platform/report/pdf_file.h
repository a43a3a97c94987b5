#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "platform/base/result.h"

// The one place that reads and rewrites a PDF, with qpdf. Its headers don't build as C++20 under clang, so this
// interface stays within C++17 and its source file is built as C++17. The source file is a module of its own, loaded
// only when the program writes a PDF: qpdf and the dozen libraries that it needs then stay out of the program's start.

namespace pavex {

/// Copies the rest of `from`, from where it stands, to `to`, a block at a time; answers the device that failed, or
/// none.
inline QIODevice* copy_blocks(QFile& from, QIODevice& to) {
    for (QByteArray block; !(block = from.read(1 << 20)).isEmpty();) {
        if (to.write(block) != block.size()) return &to;
    }
    return from.error() == QFileDevice::NoError ? nullptr : &from;
}

/// A text object of a page: the glyph codes that it shows, all in one font.
struct ShownRun {
    /// The font, counted among the file's fonts by where the pages first show it; `unknown_font` where the font has
    /// other than two bytes to a glyph, or isn't one of the page's.
    int font;
    std::vector<int> codes;

    static constexpr int unknown_font = -1;
};

/// The widths of a font's glyph codes, in thousandths of the font size, as the font's /W and /DW give them.
struct CodeWidths {
    std::map<int, double> listed;
    double common = 1000;  ///< of the codes that aren't listed

    double of(int code) const {
        const auto found = listed.find(code);
        return found != listed.end() ? found->second : common;
    }
};

/// Takes in what the pages of a PDF show of their text, in the order of the pages and their content, on the thread
/// that reads the file; and answers the ToUnicode maps that are to replace those of the fonts.
class ToUnicodeMender {
public:
    virtual ~ToUnicodeMender() = default;

    /// A font that the pages show for the first time, with the widths of its codes. It comes before the first of its
    /// runs.
    virtual void take_font(int font, const CodeWidths& widths) = 0;
    /// The next text object that the pages show; one that shows no glyph doesn't come.
    virtual void take_run(const ShownRun& run) = 0;
    /// The map that is to replace each font's own, given the font's own (empty where it has none); an empty map leaves
    /// the font's as it is.
    virtual std::vector<std::string> maps(const std::vector<std::string>& to_unicode) = 0;
};

/// Why a PDF could not be put right. Where it could not be written, the device's own error says why.
struct PdfFault {
    enum class Kind {
        NotInstalled,  ///< the module that reads and rewrites PDFs could not be loaded
        Unreadable,
        CannotWrite,
        OutOfMemory,
    };
    Kind kind;
    QString reason;
};

/// Reads the PDF file at `path`, gives `mend` what it shows, and writes it to `target` with each font's ToUnicode map
/// replaced by the one that `mend` returns for it, where the font has one and the new one isn't empty. The file is
/// read as it is needed, and written as it is read; stream data is copied as it stands. The pages' content is followed
/// on a thread for each core, a few dozen pages at a time; `mend` is called on the calling thread. A failure, also one
/// that `mend` throws, gives its reason: where pages can't be read, that of the first of them.
Result<Done, PdfFault> mend_to_unicode_maps(const QString& path, QIODevice& target, ToUnicodeMender& mend);

/// The text of each glyph code in a ToUnicode map. Throws std::runtime_error where the map can't be read.
std::map<int, QString> read_to_unicode(const std::string& cmap);

/// The functions above, as the module holds them.
struct PdfFile {
    Result<Done, PdfFault> (*mend_to_unicode_maps)(const QString& path, QIODevice& target, ToUnicodeMender& mend);
    std::map<int, QString> (*read_to_unicode)(const std::string& cmap);
};

}  // namespace pavex
