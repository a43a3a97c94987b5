/*
 * Describes the grid of drawn results, one row per group and one column per session. Only the
 * results kc# are written back; the ticks and reserve marks are loaded so that code and
 * expressions can test them.
 */
#include "forms/elements.h"

namespace pavex {

Form d_cq() {
    Form form{.update_table = "t_pavex", .bands = {.header = 92, .detail = 88, .summary = 100}};
    add_group_columns(form);
    add_session_columns(form, "kc#", Storage::Written);
    add_session_columns(form, "cq#", Storage::ReadOnly);
    add_session_columns(form, "by#", Storage::ReadOnly);
    form.select = select_columns(form, "xh");

    add_grid_column(form, "xh", "组别", 14, 224, Align::Centre);
    add_grid_column(form, "xm1", "监考员甲", 251, 361, Align::Left);
    add_grid_column(form, "xm2", "监考员乙", 626, 361, Align::Left);
    for (const int session : sessions) {
        add_grid_column(form, of_session("kc#", session), session_title(session), session_column_x(session),
                        session_column_width, Align::Centre)
            .visible = of_session("if(kc#>0,1,0)", session);
    }
    add_grid_count(form, "组数:", "xm1", 251, 361);
    return form;
}

}  // namespace pavex
