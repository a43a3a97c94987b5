#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/report/pdf/page_text.h"
#include "platform/report/pdf_file.h"

namespace pavex::pdf {

/// What reading the pages keeps of them: the fonts that they show, by number, and each page's content stream.
struct ReadPages {
    std::map<QPDFObjGen, int> font_numbers;
    std::vector<QPDFObjectHandle> contents;
    std::vector<std::set<std::string>> own_text_properties;
};

/// Gives `mend` what the pages of `file` show. The pages are read a few dozen at a time, and let go of once read.
ReadPages read_shown_text(QPDF& file, ToUnicodeMender& mend);

/// Gives `page` the data of a content stream: as it stands where it is only deflated, as Qt writes it, to be inflated
/// where the page is read; else decoded.
void take_content(QPDFObjectHandle stream, PageText& page);

/// The data of a stream with its filters of general use, deflation among them, undone.
std::string data_of(QPDFObjectHandle stream);

}  // namespace pavex::pdf
