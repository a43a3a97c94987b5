/*
 * Cuts a list's rows into pages of newspaper columns and draws one page at a time. The number of
 * bands that fit in a column is worked out once, on construction; the page count and the first row
 * of a page both follow from it, so counting and drawing agree on where a page breaks. Measures
 * stay in layout units until they are turned into pixels for painting.
 */
#include "platform/report/pages.h"

#include <algorithm>

#include "platform/report/bands.h"
#include "platform/report/units.h"

namespace pavex {
namespace {

int bands_per_column(const Form& form, int paper_height) {
    const int room = paper_height - form.print.margins.top - form.print.margins.bottom;
    // At least one band, which keeps paper too low for any from giving count() a divisor of zero.
    return std::max(1, (room - form.bands.header - form.bands.footer) / form.bands.detail);
}

}  // namespace

Pages::Pages(const DataStore& rows, int paper_height)
    : rows_(rows), paper_height_(paper_height), bands_per_column_(bands_per_column(rows.form(), paper_height)) {}

int Pages::count() const {
    const int rows_per_page = rows_per_column() * rows_.form().print.columns;
    // Rounds up: 41 rows at 20 to a page give (41 + 19) / 20 = 3 pages.
    return std::max(1, (rows_.row_count() + rows_per_page - 1) / rows_per_page);
}

int Pages::used_height() const {
    const Form& form = rows_.form();
    return form.print.margins.top + form.bands.header + bands_per_column_ * form.bands.detail + form.bands.summary;
}

void Pages::paint(QPainter& painter, int page) const {
    const Form& form = rows_.form();
    const Margins& margins = form.print.margins;
    // Rows count from 1: with 2 columns of 20 rows, page 3 starts at row 2 * 2 * 20 + 1 = 81.
    Place place{.row = (page - 1) * form.print.columns * rows_per_column() + 1, .page = page, .page_count = count()};

    const int footer_top = paper_height_ - margins.bottom - form.bands.footer;
    paint_band(painter, rows_, Band::Footer, {pixels_across(margins.left), pixels_down(footer_top)}, place);

    // The first column is drawn even without rows, for its headings; a later one only while rows
    // are left.
    for (int column = 0; column < form.print.columns && (column == 0 || place.row <= rows_.row_count()); ++column) {
        const double left = pixels_across(margins.left + column * form.print.column_width);
        const int last_row = std::min(rows_.row_count(), place.row + rows_per_column() - 1);
        paint_band(painter, rows_, Band::Header, {left, pixels_down(margins.top)}, place);
        paint_rows(painter, rows_, {left, pixels_down(margins.top + form.bands.header)}, place, last_row);
        place.row = last_row + 1;
    }
}

int needed_paper_width(const Form& form) {
    const PrintSettings& print = form.print;
    return print.margins.left + (print.columns - 1) * print.column_width + form.width() + print.margins.right;
}

}  // namespace pavex
