/*
 * Keeps a form's rows in memory between reading and saving them. Rows move between the three
 * buffers as they are filtered, deleted or put back, and the first change to a stored row keeps a
 * copy of its old values for discard_changes. Filters, searches and field values are expressions
 * that read the listed rows through this object. A transaction must be set before rows are read or
 * saved, and one read must have succeeded before update sends anything.
 */
#include "platform/data/data_store.h"

#include <QCollator>
#include <algorithm>
#include <numeric>

#include "platform/data/row_writer.h"

namespace pavex {
namespace {

void move_all(std::vector<Row>& from, std::vector<Row>& to) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

/// A value in the form in which it is quickly compared.
struct SortValue {
    std::optional<int> number;
    std::optional<QCollatorSortKey> text;

    explicit SortValue(const Value& value) : number(value.number()) {
        if (!value.is_text()) return;
        static const QCollator pinyin(QLocale(QLocale::Chinese, QLocale::China));
        text = pinyin.sortKey(value.text());
    }

    bool operator<(const SortValue& other) const {
        if (text && other.text) return text->compare(*other.text) < 0;
        // Just one side is a text here, and the side without one, a null or a number, goes first.
        if (text || other.text) return !text;
        // An empty optional is less than any number, which puts nulls in front.
        return number < other.number;
    }
};

}  // namespace

DataStore::DataStore(Form form) {
    set_data_object(std::move(form));
}

void DataStore::set_data_object(Form form) {
    form_ = std::move(form);
    column_indexes_.clear();
    // The map's size before the insertion is the column's index. Column names must be unique,
    // since a repeated one would not enlarge the map and later indexes would fall behind.
    for (const Column& each : form_.columns) column_indexes_.emplace(each.name, column_indexes_.size());
    // Expressions parsed for the old form may refer to its columns, so none may outlive it.
    expressions_.clear();
    for (auto* buffer : {&primary_, &filtered_, &deleted_}) buffer->clear();
    filter_.clear();
    sort_key_ = {};
    was_read_ = is_current_ = false;
    emit rows_rearranged();
}

DbResult<Done> DataStore::retrieve() {
    const bool is_updatable = !form_.update_table.empty();
    auto records = transaction_->select(is_updatable ? RowWriter::select_with_identity(form_) : form_.select);
    is_current_ = static_cast<bool>(records);
    if (!records) {
        discard_changes();
        return records.error();
    }

    for (auto* buffer : {&primary_, &filtered_, &deleted_}) buffer->clear();
    primary_.reserve(records->size());
    for (Record& record : *records) {
        Row& row = primary_.emplace_back();
        // The row's identity comes as one extra value at the end. It must be taken before the
        // resize cuts it off: with 3 columns, the record arrives with 4 values.
        if (is_updatable) row.id = record.back();
        record.resize(form_.columns.size());
        row.values = std::move(record);
    }
    was_read_ = true;
    sort_key_ = {};
    // The filter outlives a new read, while the sort key was just cleared because the rows are in
    // the statement's order again.
    apply_filter();
    return Done{};
}

DbResult<Done> DataStore::update() {
    // Rows typed into a grid that could not be read would join stored rows that the operator has never seen.
    if (!was_read_) return DbError{-1, "数据没有读入，请先刷新。"};

    RowWriter writer(form_, *transaction_);
    // The first failure ends the update, with earlier statements already sent. No row is marked as
    // stored here, so a repeated call sends everything again.
    for (const Row& row : deleted_) {
        if (auto removed = writer.remove(row); !removed) return removed;
    }
    for (auto* buffer : {&primary_, &filtered_}) {
        for (Row& row : *buffer) {
            if (auto written = writer.write(row); !written) return written;
        }
    }
    return Done{};
}

void DataStore::reset_update() {
    deleted_.clear();
    for (auto* buffer : {&primary_, &filtered_}) {
        for (Row& row : *buffer) {
            // An empty copy means that the row is unchanged, and lets change() take a fresh one
            // next time.
            row.stored = Record();
            row.changed.reset();
            row.is_new = false;
        }
    }
}

void DataStore::discard_changes() {
    move_all(filtered_, primary_);
    move_all(deleted_, primary_);
    // New rows have no counterpart in the table, so they go rather than being put back.
    std::erase_if(primary_, [](const Row& row) { return row.is_new; });
    for (Row& row : primary_) {
        // The swap leaves the discarded values in the copy, which reset_update() then empties. The
        // filter runs last because it must judge the restored values.
        if (!row.stored.empty()) row.values.swap(row.stored);
    }
    reset_update();
    apply_filter();
}

DbResult<Done> DataStore::save() {
    auto outcome = transaction_->commit_after(update());
    if (outcome) reset_update();
    return outcome;
}

int DataStore::column_index(std::string_view name) const {
    const auto found = column_indexes_.find(name);
    if (found == column_indexes_.end()) qFatal("the form has no column %s", std::string(name).c_str());
    return found->second;
}

void DataStore::change(Row& row, int column, Value value) {
    // Only the first change takes the copy: if 5 becomes 7 and then 8, the copy still says 5. New
    // rows and forms that are never saved need none.
    if (row.stored.empty() && !row.is_new && !form_.update_table.empty()) row.stored = row.values;
    row.values[column] = std::move(value);
    row.changed.set(column);
}

void DataStore::set(int row, std::string_view column, Value value) {
    change(primary_.at(row - 1), column_index(column), std::move(value));
    emit values_changed();
}

void DataStore::set_each(std::string_view column, const std::function<Value(int)>& value_of_row) {
    const int index = column_index(column);
    // One signal after the loop serves all rows.
    for (int row = 1; row <= row_count(); ++row) change(primary_[row - 1], index, value_of_row(row));
    emit values_changed();
}

void DataStore::set_all(std::string_view column, const Value& value) {
    set_each(column, [&](int) { return value; });
}

void DataStore::set_stored(int row, std::string_view column, const Value& value) {
    Row& target = primary_.at(row - 1);
    const int index = column_index(column);
    target.values[index] = value;
    // The copy gets the value too, or discard_changes() would bring the old one back. The column
    // is not marked as changed, since the table already has it.
    if (!target.stored.empty()) target.stored[index] = value;
    emit values_changed();
}

void DataStore::append_rows(std::vector<Record> records) {
    for (Record& record : records) {
        Row& row = primary_.emplace_back();
        row.values = std::move(record);
        row.values.resize(form_.columns.size());
        row.is_new = true;
    }
    emit rows_added_or_deleted();
}

void DataStore::delete_rows(int first, int last) {
    // Both ends are included and count from 1: rows 2 to 4 become the offsets 1 up to, but not
    // including, 4.
    const auto begin = primary_.begin() + (first - 1);
    const auto end = primary_.begin() + last;
    for (auto row = begin; row != end; ++row) {
        // A new row was never in the table, so there is nothing to delete there.
        if (!row->is_new) deleted_.push_back(std::move(*row));
    }
    primary_.erase(begin, end);
    emit rows_added_or_deleted();
}

void DataStore::set_filter(std::string condition) {
    filter_ = std::move(condition);
    apply_filter();
}

void DataStore::apply_filter() {
    // Rows held back so far rejoin behind the listed ones, not at their former places, and are
    // then tested again.
    move_all(filtered_, primary_);
    if (!filter_.empty()) {
        const Expression& condition = parsed(filter_);
        std::vector<Row> passed;
        passed.reserve(primary_.size());
        // The buffer keeps its size until the loop ends, so the numbers of rows still to be tested
        // stay right.
        for (int row = 1; row <= row_count(); ++row) {
            (holds(condition({.row = row})) ? passed : filtered_).push_back(std::move(primary_[row - 1]));
        }
        primary_ = std::move(passed);
    }
    emit rows_rearranged();
}

void DataStore::sort(SortKey key) {
    sort_key_ = std::move(key);
    const int column = column_index(sort_key_.column);
    std::vector<SortValue> values;
    values.reserve(primary_.size());
    for (const Row& row : primary_) values.emplace_back(row.values[column]);

    // Indexes are sorted instead of rows, so that each row is moved just once afterwards.
    std::vector<int> order(primary_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int left, int right) {
        // Descending order swaps the operands instead of negating the result, so equal rows still
        // count as equal and keep their order.
        return sort_key_.descending ? values[right] < values[left] : values[left] < values[right];
    });

    std::vector<Row> sorted;
    sorted.reserve(primary_.size());
    for (const int index : order) sorted.push_back(std::move(primary_[index]));
    primary_ = std::move(sorted);
    emit rows_rearranged();
}

int DataStore::find(const std::string& condition) const {
    const Expression& test = parsed(condition);
    for (int row = 1; row <= row_count(); ++row) {
        if (holds(test({.row = row}))) return row;
    }
    return 0;
}

Value DataStore::shown_value(const FormObject& object, const Place& place) const {
    // Visibility is decided first, so a hidden field's expression is not evaluated.
    if (!holds(evaluate(object.visible, place))) return {};
    return object.kind == FormObject::Kind::Field ? evaluate(object.expression, place) : Value(object.text);
}

const Expression& DataStore::parsed(const std::string& expression) const {
    // The first use inserts an empty expression, which is then parsed in place. References into an
    // unordered_map survive later insertions, so callers may hold on to the result.
    Expression& known = expressions_[expression];
    if (!known) known = parse_expression(expression, *this);
    return known;
}

}  // namespace pavex
