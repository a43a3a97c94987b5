#pragma once

#include "platform/report/pdf_file.h"

namespace pavex {

/// The functions of the module that reads and rewrites PDFs, loaded on the first call that finds it. Where it can't
/// be loaded, the reason names each place where it was looked for, and the next call looks again.
Result<const PdfFile*, PdfFault> pdf_file();

}  // namespace pavex
