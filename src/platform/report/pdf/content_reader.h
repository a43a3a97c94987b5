#pragma once

#include "platform/report/pdf/page_text.h"

namespace pavex::pdf {

/// Follows the content of `page` token by token and notes in it the glyphs that it shows, each with where it stands,
/// and where asked for, the operations that show them. Throws where the content can't be read.
void read_shown_glyphs(PageText& page);

}  // namespace pavex::pdf
