#pragma once

#include <unordered_map>

#include "platform/data/form.h"
#include "platform/data/row.h"

namespace pavex {

/// Writes rows to a form's update table.
///
/// Keys can be empty, doubled or renumbered onto each other, so a stored row is found by its identity. Its old key is
/// compared as well: a row that another program has put in its place is not overwritten.
class RowWriter {
public:
    RowWriter(const Form& form, Transaction& transaction);

    /// The form's statement with each row's identity as a further, last column.
    static std::string select_with_identity(const Form& form);

    /// Inserts a new row and tells it its identity, or updates the changed columns of a stored one.
    DbResult<Done> write(Row& row);
    DbResult<Done> remove(const Row& row);

private:
    DbResult<Done> insert(Row& row);
    DbResult<Done> update(const Row& row);
    std::string joined(ColumnSet columns, const std::string& before, const std::string& after) const;
    void bind(ColumnSet columns, const Record& values);
    void bind_condition(const Row& row);

    const Form& form_;
    Transaction& transaction_;
    ColumnSet written_;
    ColumnSet keys_;
    std::string condition_;
    std::string insert_;
    std::unordered_map<ColumnSet, std::string> updates_;
    Record bound_;
};

}  // namespace pavex
