#pragma once

#include "platform/report/pdf_file.h"

namespace pavex {

/// The functions of the module that reads and rewrites PDFs, loaded on the first call; a failure gives the reason.
Result<const PdfFile*, QString> pdf_file();

}  // namespace pavex
