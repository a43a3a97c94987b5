/*
 * Runs the draw page, from starting a draw to clearing, showing, printing and exporting its
 * results. The session chosen in `ddlb_3`, with 0 for all, decides the grid's filter and the two
 * counts, and is passed on when results are cleared, displayed or printed. `rebuild` fills that
 * list and ends in `show_all_groups`, which puts list, filter and counts back to "all" together.
 * Sheets for printing are prepared in `dw_5`, apart from the grid's own rows.
 */
#include "results/draw_page.h"

#include "display/print_answer.h"
#include "display/print_dialog.h"
#include "draw/stored_results.h"
#include "forms/forms.h"
#include "platform/ui/export.h"
#include "platform/ui/printer.h"
#include "results/sheets.h"
#include "roster/header_sort.h"
#include "settings/password_windows.h"
#include "state/messages.h"

namespace pavex {
namespace {

/// The stored draw mode of a site without results.
const QString no_mode = QStringLiteral("0");

}  // namespace

DrawPage::DrawPage(const PreparedPages& pages, DataStore& dw_5, ResultDisplay& w_cqxs_dg)
    : Page("cq"), pages_(pages), dw_5(dw_5), w_cqxs_dg(w_cqxs_dg) {
    add_choices();
    add_commands();
    // The button handlers already connected use `dw_3` only when clicked, so the grid can be
    // created after them.
    dw_3 = add<GridWindow>("dw_3", {37, 160, 3771, 1748}, d_cq());
    dw_3->rows().set_trans_object(sqlca);
    sort_by_header_click(dw_3);
}

void DrawPage::add_choices() {
    add_label("st_1", "抽签方式:", {37, 40, 343, 76});
    ddlb_2 = add_list("ddlb_2", {"1-第1考场抽签，后续考场顺序安排", "2-所有考场随机抽签"}, 375, 24, 1385);
    // Locked after a draw, the list is greyed less than usual, so that the hall can still read the mode.
    QPalette locked = ddlb_2->palette();
    locked.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(96, 96, 96));
    ddlb_2->setPalette(locked);
    add_label("st_2", "抽签场次:", {1888, 40, 343, 76});
    ddlb_3 = add_list("ddlb_3", {}, 2226, 24, 448);
    // `activated` is emitted for the operator's own choice, not when the code changes the list, so
    // `rebuild` and `show_all_groups` can alter it without running `choose_session`.
    connect(ddlb_3, &QComboBox::activated, this, &DrawPage::choose_session);

    add_label("st_3", "考场:", {2715, 40, 187, 76});
    st_kc = add_label("st_kc", "", {2903, 40, 146, 76}, Align::Centre);
    add_label("st_5", "个", {3045, 40, 91, 76});
    add_label("st_4", "监考员:", {3173, 40, 261, 76});
    st_jky = add_label("st_jky", "", {3442, 40, 146, 76}, Align::Centre);
    add_label("st_6", "组", {3584, 40, 91, 76});
    for (QLabel* count : {st_kc, st_jky}) set_colour(count, QPalette::WindowText, Qt::blue);
}

void DrawPage::add_commands() {
    const auto* pb_14 = add_button("pb_14", "开始抽签", {3826, 8, 379, 140});
    connect(pb_14, &QPushButton::clicked, this, [this] {
        start_draw(pages_, {*dw_3, *ddlb_2, *ddlb_3, *st_kc, *st_jky, [this] { choose_session(); }, w_cqxs_dg});
    });
    const auto* pb_15 = add_button("pb_15", "清除抽签", {3826, 160, 379, 140});
    connect(pb_15, &QPushButton::clicked, this, &DrawPage::clear_results);
    const auto* pb_19 = add_button("pb_19", "全屏显示", {3826, 312, 379, 140}, "全屏显示全部或指定场次的抽签结果");
    connect(pb_19, &QPushButton::clicked, this,
            [this] { w_cqxs_dg.show(chosen_session(*ddlb_3), pages_.kc.grid().rows()); });
    const auto* pb_16 = add_button("pb_16", "打印", {3826, 464, 379, 140}, "打印抽签登记表");
    connect(pb_16, &QPushButton::clicked, this, &DrawPage::print_sheet);
    const auto* pb_31 = add_button("pb_31", "导出", {3826, 616, 379, 140}, "导出抽签结果");
    connect(pb_31, &QPushButton::clicked, this, [this] { save_as(*dw_3); });
    add_exit_button("pb_18");
}

void DrawPage::show_all_groups() {
    filter_by(0);
    dw_3->retrieve();
    ddlb_3->setCurrentIndex(0);
    st_kc->clear();
    st_jky->clear();
}

void DrawPage::rebuild() {
    ddlb_3->clear();
    // Session 0 goes in first, so that index 0 stands for all sessions, as `show_all_groups`
    // relies on.
    ddlb_3->addItem(session_item(0));
    for (const int session : sessions) {
        if (is_offered(session)) ddlb_3->addItem(session_item(session));
    }
    show_session_columns(*dw_3, "kc#");
    show_all_groups();
}

void DrawPage::show_stored_mode() {
    const QString mode = pages_.kdkc.settings().get(1, "cqfs").text();
    // Stored modes count from 1 and list entries from 0, so "2" selects index 1. The mode "0" has
    // no entry of its own: it shows the first one and leaves the list open to choice.
    ddlb_2->setCurrentIndex(mode == no_mode ? 0 : mode.toInt() - 1);
    ddlb_2->setEnabled(mode == no_mode);
}

void DrawPage::choose_session() {
    const int session = chosen_session(*ddlb_3);
    const auto rooms = get_kc(session);
    st_kc->setText(session != 0 && rooms ? QString::number(*rooms) : QString());
    st_jky->setText(session != 0 ? pages_.jky.grid().rows().computed(of_session("gx_#", session)).text() : QString());
    filter_by(session);
    dw_3->rows().sort({"xh"});
}

void DrawPage::filter_by(int session) {
    dw_3->rows().set_filter(session == 0 ? "" : of_session("cq#='1'", session));
}

void DrawPage::clear_results() {
    if (!ask_password(Lock::ClearDraw, this)) return;
    DataStore& results = dw_3->rows();
    // Rows that are no longer current are read again first, and if that fails, nothing has been
    // changed yet.
    if (!results.is_current() && !dw_3->retrieve()) return notice("清除失败!");

    // Later sessions were drawn around this one's rooms, so they go with it.
    const int first = chosen_session(*ddlb_3);
    // The filter is lifted so that the clearing is done with all groups listed, not just those of
    // the chosen session; it is set again afterwards.
    filter_by(0);
    for (const int session : sessions) {
        // With session 3 chosen, session 2 keeps its rooms while 3 and those after it lose theirs.
        // With 0 chosen, every session is cleared.
        if (session >= first) results.set_all(of_session("kc#", session), not_drawn);
    }
    filter_by(first);

    // True for 0 and also for 1, since clearing from the first session on leaves no results. Only
    // then is the stored mode reset as well.
    const bool clears_all = first <= 1;
    if (!store_results(results, pages_.kdkc.settings(), clears_all ? std::optional(no_mode) : std::nullopt)) {
        return notice("清除失败!");
    }
    // Reached only once the change has been stored, so a failed clearing leaves the mode locked.
    if (clears_all) ddlb_2->setEnabled(true);
    w_cqxs_dg.show_cleared(first, pages_.kc.grid().rows());
    notice("清除成功!");
}

void DrawPage::print_sheet() {
    if (!succeeded(prepare_sheet(dw_5, chosen_session(*ddlb_3), pages_.kdkc.settings(), pages_.kc.grid().rows())))
        return;
    PrintDialog(this).exec();
    // The answer is taken from `yl_lname`, not from the result of `exec()`; if it yields no
    // request, nothing is printed.
    if (const auto request = parse_print_answer(yl_lname)) print(dw_5, *request, this);
}

}  // namespace pavex
