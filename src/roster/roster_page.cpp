#include "roster/roster_page.h"

#include "forms/forms.h"
#include "roster/import.h"

namespace pavex {

RosterPage::RosterPage() : ListPage("jky", "监考员信息") {
    set_up_list(add<GridWindow>("dw_2", {37, 28, 4169, 1712}, d_gx()),
                {.add = {"pb_4", "添加一组监考员"},
                 .import = {"pb_10", "批量导入监考员名单"},
                 .remove = {"pb_7", "删除选定的一组监考员"},
                 .remove_all = {"pb_8"},
                 .renumber = {"pb_13", "按现在的排列顺序重新编号"},
                 .reload = {"pb_9"},
                 .save = {"pb_5"}});

    ddlb_1 = add_list("ddlb_1", {session_item(0)}, 2245, 1780, 370);
    for (const int session : sessions) ddlb_1->addItem(session_item(session));
    const auto* pb_11 = add_button("pb_11", "全部勾选", {2619, 1756, 379, 152}, "勾选指定场次的所有监考员");
    connect(pb_11, &QPushButton::clicked, this, [this] { set_all_ticks(ticked); });
    const auto* pb_12 = add_button("pb_12", "全部清除", {3003, 1756, 379, 152}, "清除指定场次的所有监考员");
    connect(pb_12, &QPushButton::clicked, this, [this] { set_all_ticks(unticked); });
    add_exit_button("pb_6");
}

void RosterPage::add_row() {
    rows().append_rows({Record()});
    const int row = rows().row_count();
    for (const int session : sessions) {
        rows().set(row, of_session("cq#", session), ticked);
        rows().set(row, of_session("by#", session), unticked);
    }
    grid().scroll_to_row(row);
}

bool RosterPage::import_file() {
    constexpr int number_and_two_names = 3;
    if (!import_rows(grid(), number_and_two_names)) return false;
    // The roster is a new one now, so the older groups start afresh too.
    for (const int session : sessions) {
        rows().set_all(of_session("cq#", session), ticked);
        rows().set_all(of_session("by#", session), unticked);
    }
    return true;
}

void RosterPage::set_all_ticks(const Value& tick) {
    const int chosen = chosen_session(*ddlb_1);
    for (const int session : sessions) {
        if (chosen == 0 || session == chosen) rows().set_all(of_session("cq#", session), tick);
    }
    mark_unsaved();
}

void RosterPage::prepare_save() {
    // A group can be a reserve only in a session in which it takes part. The mark is written even where this grid
    // shows none: the reserve page may have stored one since the roster was read.
    for (const int session : sessions) {
        const std::string tick = of_session("cq#", session);
        const std::string mark = of_session("by#", session);
        for (int row = 1; row <= rows().row_count(); ++row) {
            if (rows().get(row, tick) == unticked) rows().set(row, mark, unticked);
        }
    }
}

}  // namespace pavex
