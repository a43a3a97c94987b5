#pragma once

#include <optional>

#include "platform/report/page_selection.h"

// The text in which the print dialog answers: "无", or copies, parity and pages as in "(2)[奇]{1,3-5}".

namespace pavex {

inline const QString no_printing = QStringLiteral("无");

QString print_answer(const PrintRequest& request);

/// None for the answer that nothing is to be printed.
std::optional<PrintRequest> parse_print_answer(const QString& answer);

/// Whether a text is a list of pages and ranges such as "1,3-5". Only its form is judged, not its numbers.
bool page_list_check(const QString& list);

}  // namespace pavex
