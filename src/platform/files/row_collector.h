#pragma once

#include <map>

#include "platform/files/table_file.h"

namespace pavex::files {

/// Gathers a file's cells, which may come in any order, into rows. Rows count from 1 and columns from 0. A cell that
/// is not wanted is passed over, whatever it holds.
class RowCollector {
public:
    explicit RowCollector(int columns) : columns_(columns) {}

    void leave_out_heading() { first_row_ = 2; }
    bool wants(int row, int column) const { return row >= first_row_ && column < columns_; }

    void add_text(int row, int column, const QString& text);
    void add_number(int row, int column, double number);
    void add_boolean(int row, int column, bool value);
    /// A value such as #N/A, which must not pass for a name.
    void add_error_value(int row, int column) const;

    /// The rows that hold more than blanks, in the order of their numbers.
    std::vector<FileRow> rows() const;

private:
    int columns_;
    int first_row_ = 1;
    std::map<int, QStringList> cells_by_row_;
};

}  // namespace pavex::files
