/*
 * Builds the page on which reserve groups are marked: a grid made from `d_by` that sorts by its
 * headings, with its reload and save buttons handed to the editing base class.
 */
#include "reserves/reserve_page.h"

#include "forms/forms.h"
#include "roster/header_sort.h"

namespace pavex {

ReservePage::ReservePage()
    : EditingPage("by", "备用监考员信息"), dw_6(add<GridWindow>("dw_6", {37, 128, 4169, 1612}, d_by())) {
    add_label(
        "st_8",
        "可以从勾选的监考员中指定备用的组（如：有孕妇的组、没有女监考员的组等），也可以不指定，抽签确定备用的组。",
        {59, 28, 3817, 76});
    sort_by_header_click(dw_6);
    QPushButton* pb_20 = add_button("pb_20", "刷新", {37, 1756, 283, 152});
    QPushButton* pb_32 = add_button("pb_32", "保存", {352, 1756, 283, 152});
    set_up_editing(dw_6, pb_20, pb_32);
    add_exit_button("pb_33");
}

}  // namespace pavex
