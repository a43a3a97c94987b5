#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include "platform/report/pdf_file.h"

namespace pavex::pdf {

/// The widths of the codes of a font with two bytes to a glyph, as its descendant font gives them.
CodeWidths widths_of(QPDFObjectHandle font);

}  // namespace pavex::pdf
