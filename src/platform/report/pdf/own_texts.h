#pragma once

#include <string>

#include "platform/report/pdf/page_text.h"
#include "platform/report/pdf/shown_text.h"
#include "platform/report/pdf/update.h"

namespace pavex::pdf {

/// The content of `page`, read, with each operation that shows a code which needs a text of its own put in a marked
/// span that carries the text of all its codes, together with the operations around it whose codes join it.
std::string with_own_texts(const PageText& page);

/// Appends to `update` the content of each page that `mend` gives texts of its own for, with its places that need it
/// carrying their own text; pages that share their content get none. The pages are marked on threads of their own, a
/// few dozen at a time, and each page's texts are let go of once it is written.
void write_own_texts(const ReadPages& pages, ToUnicodeMender& mend, Update& update);

}  // namespace pavex::pdf
