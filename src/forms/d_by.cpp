/*
 * Describes the grid in which reserve groups are designated: one row per group of t_pavex, with a
 * check box per session and totals below. The marks by# are the only session columns written back;
 * the ticks cq# are read to decide which boxes appear.
 */
#include "forms/elements.h"

namespace pavex {

Form d_by() {
    Form form{.update_table = "t_pavex", .bands = {.header = 164, .detail = 88, .summary = 356}};
    add_group_columns(form);
    add_session_columns(form, "by#", Storage::Written);
    add_session_columns(form, "cq#", Storage::ReadOnly);
    form.select = select_columns(form, "xh");

    add_grid_column(form, "xh", "\n组别", 14, 215, Align::Centre);
    add_grid_column(form, "xm1", "监考员\n甲", 242, 411, Align::Left);
    add_grid_column(form, "xm2", "监考员\n乙", 667, 343, Align::Left);
    for (const int session : sessions) {
        FormObject& mark = add_grid_column(form, of_session("by#", session), session_title(session) + "\n备用",
                                           session_column_x(session), session_column_width, Align::Centre);
        mark.editor = Editor::CheckBox;
        // Only a group ticked for the session shows a box, so others cannot be marked as its
        // reserve here.
        mark.visible = of_session("if(cq#='1',1,0)", session);
    }
    add_sort_hints(form);

    add_grid_count(form, "组数:", "xm1", 242, 411);
    add_session_totals(form, "t_2", "指定备用:", 8, "by_#", "sum(if(by#='1',1,0))", bold_centred_red);
    add_session_totals(form, "t_3", "监考员:", 144, "gx_#", "sum(if(cq#='1',1,0))", bold_centred);
    // The room total comes from get_kc for the session, not from the rows of the grid.
    add_session_totals(form, "t_4", "考场数:", 248, "kc_#", "get_kc(#)", bold_centred);
    return form;
}

}  // namespace pavex
