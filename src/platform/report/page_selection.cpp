/*
 * Turns a print request's page list and parity into the page numbers to print, by testing each
 * page from 1 to page_count against both, so the result is ascending and a page listed twice comes
 * once.
 */
#include "platform/report/page_selection.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace pavex {
namespace {

int page_number(const QString& digits) {
    bool fits = false;
    const int number = digits.toInt(&fits);
    // A number too large for an int, or none at all, counts as the largest, so "5-" runs to the
    // last page.
    return fits ? number : std::numeric_limits<int>::max();
}

bool item_names_page(const QString& item, int page) {
    const int from = page_number(item.section('-', 0, 0));
    const int to = page_number(item.section('-', -1));
    // A single "7" gives the same number for both ends, and "8-3" names the same pages as "3-8".
    return std::min(from, to) <= page && page <= std::max(from, to);
}

}  // namespace

std::vector<int> select_pages(const PrintRequest& request, int page_count) {
    const QStringList items = request.page_list.split(',', Qt::SkipEmptyParts);
    std::vector<int> pages;
    for (int page = 1; page <= page_count; ++page) {
        const bool has_parity = request.parity == Parity::All || (request.parity == Parity::Odd) == (page % 2 == 1);
        const bool is_listed = items.isEmpty() || std::ranges::any_of(items, [&](const QString& item) {
                                   return item_names_page(item, page);
                               });
        if (has_parity && is_listed) pages.push_back(page);
    }
    return pages;
}

}  // namespace pavex
