#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"

// The one place that reads and rewrites a PDF, with qpdf. Its headers don't build as C++20 under clang, so this
// interface stays within C++17 and its source files, in platform/report/pdf, are built as C++17. They make a module of
// their own, loaded only when the program writes a PDF: qpdf and the dozen libraries that it needs then stay out of the
// program's start.

namespace pavex {

/// A text object of a page: the glyph codes that it shows, all in one font, and where each is shown.
struct ShownRun {
    /// The font, counted among the file's fonts by where the pages first show it; `unknown_font` where the font has
    /// other than two bytes to a glyph, or isn't one of the page's.
    int font = unknown_font;
    int page = 0;  ///< counted from 0 in the order of the pages
    /// The number of its first code among the codes that its page shows, in the order of the page's content.
    std::size_t first = 0;
    std::vector<int> codes;
    /// Where each code's glyph stands, its origin in the page's default space, in points: x and y by turns.
    std::vector<double> places;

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

/// The text that each code shown on a page is to read as, where one of them reads otherwise by its font's map.
struct PageTexts {
    std::vector<QString> texts;  ///< of every code that the page shows, in the order of its content
    std::vector<bool> is_own;    ///< whether the code needs a text of its own, beside the font's map
    /// Whether the code's text is carried in one span with that of the code before it, where both stand in one text
    /// object: a reader spreads a span's text over all of its glyphs. Such codes have texts of their own where any of
    /// them has.
    std::vector<bool> joins;
};

/// Takes in what the pages of a PDF show of their text, in the order of the pages and their content, on the thread
/// that reads the file; and answers the ToUnicode maps that are to replace those of the fonts, and the texts that
/// places where a map can't be right are to carry.
class ToUnicodeMender {
public:
    virtual ~ToUnicodeMender() = default;

    /// A font that the pages show for the first time, with the text that its own ToUnicode map gives each code (none
    /// where it has none, or one that can't be read). It comes before the first of its runs.
    virtual void take_font(int font, const std::map<int, QString>& own_texts) = 0;
    /// The next text object that the pages show; one that shows no glyph doesn't come.
    virtual void take_run(const ShownRun& run) = 0;
    /// The map that is to replace each font's own, given whether the font has one of its own; an empty map leaves the
    /// font's as it is.
    virtual std::vector<std::string> maps(const std::vector<bool>& has_map) = 0;
    /// After the maps: the numbers of the pages on which some place is to read otherwise than its font's map says, in
    /// their order. Such a place then carries its text in a marked span of its own.
    virtual std::vector<int> pages_with_own_texts() = 0;
    /// The texts of one of those pages, asked for in their order and let go of once the page is written, so that the
    /// texts of many pages don't stand in memory together; pages in a row that show alike may share theirs.
    virtual std::shared_ptr<const PageTexts> own_texts_of(int page) = 0;
};

/// Why a PDF could not be put right. Where it could not be written, the device's own error says why.
struct PdfFault {
    enum class Kind {
        NotInstalled,     ///< the module that reads and rewrites PDFs could not be loaded
        UnexpectedShape,  ///< the file is written in a way that the module doesn't update; it is whole as it is
        /// the file could be read back whole and undamaged, but its text could not be followed; its pages are whole
        Unreadable,
        /// the file written could not be read back whole: a read failed, it is shorter than written, or it is damaged
        NotReadBack,
        NotDrawn,  ///< the pages could not be drawn
        CannotWrite,
        OutOfMemory,
    };
    Kind kind;
    QString reason;
    int error = 0;  ///< the system's number of the error where one of its calls failed
};

/// Reads the PDF file that the descriptor `draft` holds, gives `mend` what it shows, and appends to `target`, which
/// goes on from the end of the same file, an update that replaces each font's ToUnicode map by the one that `mend`
/// returns for it, where the font has one and the new one isn't empty, and the content of each page for which `mend`
/// answers texts by one whose places that need it carry their text (/ActualText); where none is to be replaced,
/// nothing. The file is read as it is needed, in large blocks, each read checked; a read that fails, a file shorter
/// than it was, and a file that is not whole as a PDF are told apart from text that can't be followed. The pages'
/// content is followed on a thread for each core, a few dozen pages at a time, and so is the marking of the pages that
/// get texts of their own, each written as soon as it is made; `mend` is called on the calling thread. A failure, also
/// one that `mend` throws, gives its reason: where pages can't be read, that of the first of them, and where the file
/// is whole but not of the shape that the update is written for, the fault says so. Nothing is appended where anything
/// fails before the update's first stream is ready; once part of it is appended, the file can no longer stand as Qt
/// wrote it, and a failure is then one to write it, one to read it back or one of memory.
Result<Done, PdfFault> mend_to_unicode_maps(int draft, QIODevice& target, ToUnicodeMender& mend);

/// The text of each glyph code in a ToUnicode map. Throws std::runtime_error where the map can't be read.
std::map<int, QString> read_to_unicode(const std::string& cmap);

/// The functions above, as the module holds them.
struct PdfFile {
    Result<Done, PdfFault> (*mend_to_unicode_maps)(int draft, QIODevice& target, ToUnicodeMender& mend);
    std::map<int, QString> (*read_to_unicode)(const std::string& cmap);
};

}  // namespace pavex
