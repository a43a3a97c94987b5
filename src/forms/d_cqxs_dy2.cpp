/*
 * Describes the printed summary of several sessions, one row per group. The table grows with the
 * number of sessions passed in, so its right border is worked out first and then governs the
 * title, the page number and the rules. Each session takes a column with the room number above the
 * room name, and cs closes the row.
 */
#include <algorithm>

#include "forms/elements.h"

namespace pavex {
namespace {

void add_session(Form& form, int session, int x) {
    form.add_text(Band::Header, of_session("kc#_t", session), {x, 332, 416, 76}, session_title(session), bold_centred);
    // A result of 0 prints as a number but without a room name.
    form.add_column(of_session("kc#", session), {x, 4, 416, 76}).visible = of_session("if(kc#>=0,1,0)", session);
    form.add_column(of_session("kcmc#", session), {x, 84, 416, 76}).visible = of_session("if(kc#>0,1,0)", session);
}

/// The page number ends at the table's right border, unless the table is so narrow that it would meet the print time.
Box page_number_box(int border) {
    constexpr int after_print_time = 1150;
    constexpr int least_width = 610;
    // With one session the border is 1312, so the box starts at 1150, keeps the least width of 610
    // and runs past the border to 1760. With five sessions the border is 3104, and the box runs
    // from 2016 exactly to it.
    const int left = std::max(border - 1088, after_print_time);
    return {left, 20, std::max(border - left, least_width), 88};
}

}  // namespace

Form d_cqxs_dy2(const std::vector<int>& shown_sessions) {
    Form form{.bands = {.header = 424, .detail = 172, .footer = 116}};
    add_group_columns(form);
    add_session_columns(form, "kc#", Storage::ReadOnly);
    add_session_columns(form, "kcmc#", Storage::ReadOnly);
    form.columns.push_back({"cs", ColumnType::Number});
    form.select = select_all_sessions(form);

    constexpr int session_pitch = 448;
    int x = 649;
    // The last 215 units hold the cs column. The loop below must advance x by the same pitch, or
    // that column would no longer meet the border.
    const int border = x + session_pitch * static_cast<int>(shown_sessions.size()) + 215;
    add_sheet_frame(form, "监考员抽签汇总表", {23, 40, border - 22, 132}, 55, 1687, page_number_box(border));

    form.add_text(Band::Header, "xh_t", {55, 332, 187, 76}, "组别", bold_centred);
    form.add_text(Band::Header, "xm1_t", {274, 332, 343, 76}, "姓名", bold_centred);
    form.add_column("xh", {55, 36, 187, 108}, sheet_number);
    form.add_column("xm1", {274, 4, 343, 76});
    form.add_column("xm2", {274, 84, 343, 76});

    std::vector<int> separators{32, 251, 631};
    for (const int session : shown_sessions) {
        add_session(form, session, x);
        separators.push_back(x + 430);
        x += session_pitch;
    }
    form.add_text(Band::Header, "cs_t", {x, 332, 187, 76}, "场数", bold_centred);
    form.add_column("cs", {x, 36, 187, 108}, sheet_number);
    separators.push_back(border);
    add_sheet_rules(form, 312, 416, separators);
    return form;
}

}  // namespace pavex
