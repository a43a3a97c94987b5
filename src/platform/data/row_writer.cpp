/*
 * Builds the insert text and the row condition once per form, and an update text for each set of
 * changed columns, then runs them on the transaction with the values gathered in bound_. Values
 * must be pushed in the order of the question marks; that holds because joined() and bind() both
 * go through the columns by rising index, and bind_condition() comes last.
 */
#include "platform/data/row_writer.h"

namespace pavex {

RowWriter::RowWriter(const Form& form, Transaction& transaction) : form_(form), transaction_(transaction) {
    std::string marks;
    for (std::size_t column = 0; column < form.columns.size(); ++column) {
        written_[column] = form.columns[column].storage != Storage::ReadOnly;
        keys_[column] = form.columns[column].storage == Storage::Key;
        if (written_[column]) marks += ",?";
    }
    // `is` also matches null with null, which `=` would not; a key column `code` gives ` where
    // rowid = ? and code is ?`.
    condition_ = " where rowid = ?" + joined(keys_, " and ", " is ?");
    insert_ = "insert into " + form.update_table + " (" + joined(written_, ",", "").substr(1) + ") values (" +
              marks.substr(1) + ")";
}

std::string RowWriter::select_with_identity(const Form& form) {
    // The statement needs ` FROM ` in capitals: insert() throws if find() misses it.
    std::string select = form.select;
    return select.insert(select.find(" FROM "), "," + form.update_table + ".rowid");
}

DbResult<Done> RowWriter::write(Row& row) {
    bound_.clear();
    return row.is_new ? insert(row) : update(row);
}

DbResult<Done> RowWriter::remove(const Row& row) {
    bound_.clear();
    bind_condition(row);
    return transaction_.change("delete from " + form_.update_table + condition_, bound_);
}

DbResult<Done> RowWriter::insert(Row& row) {
    bind(written_, row.values);
    auto inserted = transaction_.change(insert_, bound_);
    if (inserted) row.id = transaction_.last_row_id();
    return inserted;
}

DbResult<Done> RowWriter::update(const Row& row) {
    const ColumnSet columns = row.changed & written_;
    // Changes to read-only columns alone count as success and send no statement.
    if (columns.none()) return Done{};

    std::string& sql = updates_[columns];
    if (sql.empty())
        sql = "update " + form_.update_table + " set " + joined(columns, ",", " = ?").substr(1) + condition_;
    bind(columns, row.values);
    bind_condition(row);
    return transaction_.change(sql, bound_);
}

std::string RowWriter::joined(ColumnSet columns, const std::string& before, const std::string& after) const {
    std::string text;
    for (std::size_t column = 0; column < form_.columns.size(); ++column) {
        if (columns[column]) text.append(before).append(form_.columns[column].name).append(after);
    }
    return text;
}

void RowWriter::bind(ColumnSet columns, const Record& values) {
    for (std::size_t column = 0; column < values.size(); ++column) {
        if (columns[column]) bound_.push_back(values[column]);
    }
}

void RowWriter::bind_condition(const Row& row) {
    bound_.push_back(row.id);
    // With the key changed from 5 to 7, `set` binds 7 while the condition still looks for 5.
    bind(keys_, row.stored_values());
}

}  // namespace pavex
