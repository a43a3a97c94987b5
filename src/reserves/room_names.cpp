/*
 * Copies the grid's numbers and names into a map, then fills a sheet's name columns from it. Later
 * edits to the grid do not reach an existing object.
 */
#include "reserves/room_names.h"

namespace pavex {

RoomNames::RoomNames(const DataStore& grid_rows, Shown shown) {
    for (int row = 1; row <= grid_rows.row_count(); ++row) {
        const auto number = grid_rows.get(row, "xh").number();
        const Value& name = grid_rows.get(row, "kcmc");
        // A null name stays null instead of turning into a pair of brackets.
        const bool is_bare = shown == Shown::Bare || name.is_null();
        // `emplace` keeps an existing entry, so of two rows numbered 5 the upper one counts.
        if (number) names_.emplace(*number, is_bare ? name : Value(QString('(' + name.text() + ')')));
    }
}

Value RoomNames::room_name_lookup(const Value& room) const {
    const auto number = room.number();
    const auto found = number ? names_.find(*number) : names_.end();
    return found != names_.end() ? found->second : Value();
}

void RoomNames::fill_room_names(DataStore& sheet) const {
    const std::string name_prefix = "kcmc";
    for (const Column& column : sheet.form().columns) {
        if (!column.name.starts_with(name_prefix)) continue;
        // The ending is carried over: `kcmc12` leaves `12`, so the rooms are read from `kc12`.
        const int room_column = sheet.column_index("kc" + column.name.substr(name_prefix.size()));
        sheet.set_each(column.name, [&](int row) { return room_name_lookup(sheet.value_at(row, room_column)); });
    }
}

}  // namespace pavex
