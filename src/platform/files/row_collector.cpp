#include "platform/files/row_collector.h"

#include <climits>
#include <cmath>

#include "platform/files/refusals.h"

namespace pavex::files {
namespace {

// Far beyond any real list; they bound the memory and time that a hostile file can take.
constexpr size_t max_rows = 100'000;
constexpr int max_cell_length = 1'000;

QString text_of(double number) {
    // Integers are formatted many times faster.
    if (std::abs(number) <= INT_MAX && number == std::trunc(number)) return QString::number(int(number));
    // As many digits as spreadsheets show, so that a sum which is a hair off 101 still reads 101.
    return QString::number(number, 'g', 15);
}

}  // namespace

void RowCollector::add_text(int row, int column, const QString& text) {
    if (!wants(row, column)) return;
    if (text.size() > max_cell_length) refuse(Refusal::CellTooLong, row);
    if (!text.isValidUtf16()) refuse(Refusal::BadCharacters, row);
    if (QStringView(text).trimmed().isEmpty()) return;

    QStringList& cells = cells_by_row_[row];
    cells.resize(columns_);
    cells[column] = text;
    if (cells_by_row_.size() > max_rows) refuse(Refusal::TooLarge);
}

void RowCollector::add_number(int row, int column, double number) {
    if (wants(row, column)) add_text(row, column, text_of(number));
}

void RowCollector::add_boolean(int row, int column, bool value) {
    add_text(row, column, value ? "TRUE" : "FALSE");
}

void RowCollector::add_error_value(int row, int column) const {
    if (wants(row, column)) refuse(Refusal::ErrorValue, row);
}

std::vector<FileRow> RowCollector::rows() const {
    std::vector<FileRow> rows;
    rows.reserve(cells_by_row_.size());
    for (const auto& [number, cells] : cells_by_row_) rows.push_back({number, cells});
    return rows;
}

}  // namespace pavex::files
