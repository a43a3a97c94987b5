#pragma once

#include <set>
#include <string>

#include "platform/report/pdf_file.h"

namespace pavex::pdf {

/// The content `data` of a page with each operation that shows a code which needs a text of its own put in a marked
/// span that carries the text of all its codes.
std::string with_own_texts(const std::string& data, const std::set<std::string>& own_text_properties,
                           const PageTexts& texts);

}  // namespace pavex::pdf
