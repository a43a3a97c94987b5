/*
 * Describes the printed sign-in sheet of one session, with two groups side by side on each line.
 * Both halves are built by the same code, which differs only in the horizontal position, the name
 * suffix and the row a cell reads. The room name stands below the room number, and the signature
 * column has a heading but no field.
 */
#include "forms/elements.h"

namespace pavex {
namespace {

/// Adds the headings and cells of the left (0) or right (1) group of a printed line.
void add_half(Form& form, int half, int session) {
    const int x = half == 0 ? 50 : 1737;
    const std::string side = half == 0 ? "_1" : "_2";
    form.add_text(Band::Header, "xh_t" + side, {x, 360, 187, 76}, "组别", bold_centred);
    form.add_text(Band::Header, "xm1_t" + side, {x + 220, 360, 343, 76}, "姓名", bold_centred);
    form.add_text(Band::Header, "kc_t" + side, {x + 595, 360, 416, 76}, session_title(session), bold_centred);
    form.add_text(Band::Header, "kcmc_t" + side, {x + 1040, 360, 608, 76}, "签名", bold_centred);

    const auto add_cell = [&](const std::string& column, Box box, const Style& style = {}) -> FormObject& {
        FormObject& cell = form.add_field(Band::Detail, column + side, box, column, style);
        // The left half reads the first row of a line and the right half the next. With two rows
        // per detail, rows 1 and 2 share the first line, rows 3 and 4 the second.
        cell.row_offset = half;
        return cell;
    };
    add_cell("xh", {x, 36, 187, 108}, sheet_number);
    add_cell("xm1", {x + 220, 4, 343, 76});
    add_cell("xm2", {x + 220, 92, 343, 76});
    add_cell("kc", {x + 595, 4, 416, 76}).visible = "if(kc>0,1,0)";
    add_cell("kcmc", {x + 595, 92, 416, 76}).visible = "if(kc>0,1,0)";
}

}  // namespace

Form d_cqxs_dy(int session) {
    Form form{.select = select_session(session, true),
              .bands = {.header = 456, .detail = 180, .footer = 140},
              .rows_per_detail = 2};
    add_group_columns(form);
    form.columns.push_back({"kc", ColumnType::Number});
    form.columns.push_back({"kcmc", ColumnType::Text, name_length});

    add_sheet_frame(form, "监考员抽签登记表", {32, 40, 3360, 132}, 50, 1737, {2304, 20, 1088, 88});
    add_half(form, 0, session);
    add_half(form, 1, session);
    // The separators are fixed numbers, not derived from the boxes in add_half. Whoever moves or
    // widens a column there must adjust them too; 1714 divides the halves.
    add_sheet_rules(form, 340, 448, {32, 251, 626, 1074, 1714, 1938, 2313, 2757, 3392});
    return form;
}

}  // namespace pavex
