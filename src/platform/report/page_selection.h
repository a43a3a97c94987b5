#pragma once

#include <QString>
#include <vector>

namespace pavex {

enum class Parity { All, Odd, Even };

/// What to print of a sheet.
struct PrintRequest {
    int copies = 1;
    Parity parity = Parity::All;
    QString page_list{};  ///< pages and ranges such as "1,3-5"; empty for all pages
};

/// The pages that a request asks for, each once and in ascending order. Pages that don't exist are passed over, and a
/// range may name its ends in either order.
std::vector<int> select_pages(const PrintRequest& request, int page_count);

}  // namespace pavex
