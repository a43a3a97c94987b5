/*
 * Prepares the print buffer in a fixed order: the form is chosen, the rows are read, and then
 * headings, counts and room names are filled in. The headings belong to the form just set, so they
 * cannot be written before it. A failed read ends the work and is returned to the caller.
 */
#include "results/sheets.h"

#include <algorithm>

#include "forms/forms.h"
#include "reserves/room_names.h"
#include "state/globals.h"

namespace pavex {
namespace {

/// Counts for each group the sessions in which it has a room or is a reserve.
void fill_session_counts(DataStore& sheet) {
    std::vector<int> result_columns;
    result_columns.reserve(sessions.size());
    for (const int session : sessions) result_columns.push_back(sheet.column_index(of_session("kc#", session)));
    sheet.set_each("cs", [&](int row) {
        // A cell without a number gives an empty optional, which compares as less than any number
        // and so is not counted.
        const auto has_result = [&](int column) { return sheet.value_at(row, column).number() >= no_room; };
        return static_cast<int>(std::ranges::count_if(result_columns, has_result));
    });
}

}  // namespace

DbResult<Done> prepare_sheet(DataStore& dw_5, int session, const DataStore& settings, const DataStore& room_name_rows) {
    dw_5.set_data_object(session == 0 ? d_cqxs_dy2(sessions_with_rooms()) : d_cqxs_dy(session));
    if (auto read = dw_5.retrieve(); !read) return read;

    for (const char* name : {"ksmc", "kdmc"}) dw_5.form().object(name).text = settings.get(1, name).text();
    if (session == 0) fill_session_counts(dw_5);
    RoomNames(room_name_rows, RoomNames::Shown::Bare).fill_room_names(dw_5);
    return Done{};
}

}  // namespace pavex
