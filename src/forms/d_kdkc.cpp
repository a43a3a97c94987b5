/*
 * Describes the settings form, a single record of t_kdxx laid out as labelled entries instead of a
 * grid, and supplies the values of a new record. The upper box holds the details of the site and
 * the examination, the lower one the number of rooms per session. The form and the new record are
 * tied together by the order of the columns.
 */
#include "forms/elements.h"

namespace pavex {
namespace {

const std::string white = "16777215";

void add_entry(Form& form, const std::string& column, const QString& label, Box label_box, Box box, Style style) {
    form.add_text(Band::Detail, column + "_t", label_box, label, bold_right);
    form.add_column(column, box, std::move(style)).editor = Editor::Text;
}

void add_room_count(Form& form, int session) {
    const int x = std::array{210, 1161, 2121}.at((session - 1) % 3);
    const int y = 616 + 180 * ((session - 1) / 3);
    const std::string column = of_session("kc#", session);
    const std::string yellow = "65535";
    add_entry(form, column, session_title(session) + ':', {x, y, 229, 76}, {x + 252, y - 4, 197, 88},
              {.align = Align::Right, .colour = red, .background = yellow});
    form.object(column).input_limit = 3;
    form.object(column).trailing_blank = true;
    // The label names follow no numeric order, so they are looked up by session. Both `at` calls
    // throw on an index outside their arrays; this one allows for sessions 1 to 9.
    const std::string unit_label =
        std::array{"t_1", "t_4", "t_6", "t_14", "t_18", "t_8", "t_10", "t_12", "t_16"}.at(session - 1);
    form.add_text(Band::Detail, unit_label, {x + 471, y, 119, 76}, "个");
}

}  // namespace

Form d_kdkc() {
    Form form{.update_table = "t_kdxx", .bands = {.detail = 1308}};
    // new_site_settings fills its record in this order, so a column added or moved here must be
    // added or moved there. cqfs gets no entry on the form: it is written with the results of a
    // draw.
    form.columns = {
        {"kddm", ColumnType::Text, 10, Storage::Key},      {"kdmc", ColumnType::Text, 100, Storage::Written},
        {"ksmc", ColumnType::Text, 100, Storage::Written}, {"kskch", ColumnType::Number, 0, Storage::Written},
        {"cqfs", ColumnType::Text, 1, Storage::Written},
    };
    add_session_columns(form, "kc#", Storage::Written);
    form.select = select_columns(form);

    form.add_group_box("gb_2", {41, 0, 2775, 460}, "考点信息");
    add_entry(form, "ksmc", "考试名称:", {155, 112, 343, 76}, {512, 112, 2199, 76},
              {.colour = blue, .background = white});
    add_entry(form, "kddm", "考点代码:", {155, 224, 343, 76}, {512, 220, 448, 88}, {.colour = blue});
    add_entry(form, "kskch", "起始考场号:", {1353, 224, 421, 76}, {1787, 224, 379, 76},
              {.colour = blue, .background = white});
    form.add_text(Band::Detail, "t_2", {2203, 224, 535, 76}, "(第1考场的序号)");
    add_entry(form, "kdmc", "考点名称:", {155, 344, 343, 76}, {512, 340, 2199, 88}, {.colour = blue});

    form.add_group_box("gb_1", {41, 484, 2775, 680}, "考场数量(不含备用监考员组数)");
    for (const int session : sessions) add_room_count(form, session);
    return form;
}

// The values are matched by position: kddm, kdmc, ksmc, kskch and cqfs, then a room count of 0 for
// each session. Room numbers start at 1, the lowest that a draw accepts.
Record new_site_settings() {
    Record values{"000", "考点名称", "考试名称", 1, "0"};
    values.insert(values.end(), sessions.size(), Value(0));
    return values;
}

}  // namespace pavex
