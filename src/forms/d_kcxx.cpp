/*
 * Describes the grid of room names, one row per room of t_kcxx. The room number is the key of a
 * record and can be edited like the name.
 */
#include "forms/elements.h"

namespace pavex {

Form d_kcxx() {
    Form form{.update_table = "t_kcxx", .bands = {.header = 92, .detail = 88, .summary = 112}};
    form.columns = {
        {"xh", ColumnType::Number, 0, Storage::Key},
        {"kcmc", ColumnType::Text, name_length, Storage::Written},
    };
    form.select = select_columns(form, "xh");

    add_grid_column(form, "xh", "考场号", 14, 247, Align::Centre).editor = Editor::Text;
    add_grid_column(form, "kcmc", "考场名称", 274, 1262, Align::Left).editor = Editor::Text;
    add_grid_count(form, "数量:", "kcmc", 274, 1262);
    return form;
}

}  // namespace pavex
