#pragma once

#include <QObject>
#include <unordered_map>

#include "platform/data/form.h"
#include "platform/data/row.h"
#include "platform/expr/expression.h"

namespace pavex {

struct SortKey {
    std::string column;
    bool descending = false;
};

/// A form with its rows, without any widget.
///
/// The rows lie in three buffers: those that are listed (primary), those that the filter holds back, and those that
/// were deleted and are still in the table. Row numbers count the listed rows from 1.
class DataStore : public QObject, public RowSource {
    Q_OBJECT

public:
    explicit DataStore(Form form = {});

    /// Starts afresh with another form and no rows.
    void set_data_object(Form form);
    const Form& form() const { return form_; }
    Form& form() { return form_; }
    const Column& column(std::string_view name) const { return form_.columns[column_index(name)]; }

    void set_trans_object(Transaction& transaction) { transaction_ = &transaction; }

    /// Drops all changes and reads the rows anew, in the statement's order. If that fails, the rows last read stay.
    DbResult<Done> retrieve();
    /// Whether the last attempt to read the rows succeeded.
    bool is_current() const { return is_current_; }

    /// Sends all changes, those of filtered rows too, to the database. They stay pending until reset_update(), so that
    /// a save whose commit failed can be repeated.
    DbResult<Done> update();
    /// Takes the changes as stored.
    void reset_update();
    /// Puts the rows back as the table holds them.
    void discard_changes();
    /// Updates and commits, or rolls back and keeps the changes pending.
    DbResult<Done> save();

    int row_count() const override { return static_cast<int>(primary_.size()); }
    int column_index(std::string_view name) const override;
    const Value& value_at(int row, int column) const override { return primary_.at(row - 1).values[column]; }
    const Value& get(int row, std::string_view column) const { return value_at(row, column_index(column)); }
    void set(int row, std::string_view column, Value value);
    /// Gives a column, in every listed row, the value that a function makes of the row's number.
    void set_each(std::string_view column, const std::function<Value(int)>& value_of_row);
    /// Gives a column the same value in every listed row.
    void set_all(std::string_view column, const Value& value);
    /// Takes note of a value that a statement has stored, and leaves the row's other changes pending.
    void set_stored(int row, std::string_view column, const Value& value);

    /// Adds new rows after the last one; columns for which a record has no value are null.
    void append_rows(std::vector<Record> records);
    void delete_rows(int first, int last);

    /// Lists only the rows that pass a condition, now and after every retrieve; the empty one lets all pass.
    void set_filter(std::string condition);

    /// Orders the listed rows: nulls first, numbers by value, texts by pinyin. Equal rows keep their order.
    void sort(SortKey key);
    const SortKey& sort_key() const { return sort_key_; }

    /// The first listed row that passes a condition; 0 if none does.
    int find(const std::string& condition) const;

    Value evaluate(const std::string& expression, const Place& place) const { return parsed(expression)(place); }
    /// What a text or field shows at a place: null where it is not visible.
    Value shown_value(const FormObject& object, const Place& place) const;
    /// The value of a summary field.
    Value computed(std::string_view field) const { return shown_value(form_.object(field), {}); }

signals:
    /// The rows were read, filtered or sorted: a row number no longer means the same row.
    void rows_rearranged();
    void rows_added_or_deleted();
    void values_changed();

private:
    struct NameHash : std::hash<std::string_view> {
        using is_transparent = void;
    };

    const Expression& parsed(const std::string& expression) const;
    void change(Row& row, int column, Value value);
    void apply_filter();

    Form form_;
    Transaction* transaction_ = nullptr;
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> column_indexes_;
    mutable std::unordered_map<std::string, Expression> expressions_;
    std::vector<Row> primary_;
    std::vector<Row> filtered_;
    std::vector<Row> deleted_;
    std::string filter_;
    SortKey sort_key_;
    bool was_read_ = false;
    bool is_current_ = false;
};

}  // namespace pavex
