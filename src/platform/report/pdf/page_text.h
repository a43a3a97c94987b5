#pragma once

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjGen.hh>

#include <QByteArray>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/report/pdf_file.h"

namespace pavex::pdf {

/// A place where a page's content shows glyphs: the operation with its operands, as bytes of the content.
struct ShowOperation {
    std::size_t start;  ///< where its operands begin
    std::size_t end;    ///< just after the operator
    std::size_t first;  ///< the number of its first code among those of the page
    std::size_t count;
    std::size_t text_object;  ///< the number of the text object that it stands in, counted from 1 in the content
};

/// A page's content and what reading it needs of the page's resources, looked up beforehand: qpdf's objects may be
/// used only on the thread that opened the file. Once read, it holds the glyphs that the page shows.
struct PageText {
    std::shared_ptr<Buffer> content;
    std::vector<QPDFObjGen> fonts;  ///< those of the page's fonts that have two bytes to a glyph
    std::vector<std::shared_ptr<const CodeWidths>> widths;  ///< of each of `fonts`
    std::map<std::string, int> font_numbers;                ///< by resource name, the number of the font among `fonts`
    std::set<std::string> own_text_properties;  ///< the names of the marked-content properties that bring their text

    /// A text object that the page shows, its font counted among `fonts`.
    struct Run {
        int font;
        std::size_t first;
        std::vector<int> codes;
        std::vector<double> places;
    };
    std::vector<Run> runs;
    bool is_deflated = false;  ///< whether `content` is still to be inflated

    /// Where the page's places that need it are to carry their own text: the texts of its codes. Its content is then
    /// marked with them, rather than its glyphs noted.
    std::shared_ptr<const PageTexts> own_texts;
    QPDFObjGen stream;                      ///< then the content stream that it marks
    std::vector<ShowOperation> operations;  ///< noted where the content is to be marked
    QByteArray marked;                      ///< the content so marked, compressed

    std::exception_ptr failure;  ///< why the content could not be read
    bool is_read = false;
};

}  // namespace pavex::pdf
