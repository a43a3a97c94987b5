/*
 * Describes the roster grid: one row per group of t_pavex with its number, two names and a check
 * box per session. The totals set the groups ticked for a session against its number of rooms.
 */
#include "forms/elements.h"

namespace pavex {

Form d_gx() {
    Form form{.update_table = "t_pavex", .bands = {.header = 92, .detail = 88, .summary = 272}};
    add_group_columns(form);
    add_session_columns(form, "cq#", Storage::Written);
    // The reserve marks have no column in this grid, yet they are declared as written, so a change
    // made to them by code is stored along with the ticks.
    add_session_columns(form, "by#", Storage::Written);
    form.select = select_columns(form, "xh");

    add_grid_column(form, "xh", "组别", 14, 215, Align::Centre).editor = Editor::Text;
    add_grid_column(form, "xm1", "监考员甲", 242, 411, Align::Left).editor = Editor::Text;
    add_grid_column(form, "xm2", "监考员乙", 667, 343, Align::Left).editor = Editor::Text;
    for (const int session : sessions) {
        add_grid_column(form, of_session("cq#", session), session_title(session), session_column_x(session),
                        session_column_width, Align::Centre)
            .editor = Editor::CheckBox;
    }
    add_sort_hints(form);

    add_grid_count(form, "组数:", "xm1", 242, 411);
    add_session_totals(form, "t_2", "已勾选:", 8, "gx_#", "sum(if(cq#='1',1,0))", bold_centred);
    add_session_totals(form, "t_3", "考场数:", 136, "kc_#", "get_kc(#)", bold_centred_red);
    return form;
}

}  // namespace pavex
