/*
 * Holds the five tabs together from building to closing. Construction creates and connects the
 * pages, fill_pages then loads them from the database, and later saves and reloads reach the other
 * pages through signals, mostly by way of refresh_session_layout. Closing asks about unsaved
 * changes through flags that belong to the pages.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QTabBar>
#include <algorithm>

#include "state/messages.h"

namespace pavex {

// The order of the members matters: kc takes its settings from kdkc, cq takes the four other
// pages, and the x_g references bind to flags of pages that must already exist.
MainWindow::MainWindow()
    : Window("w_main", "TolmarPavexV2.0"),
      tab_1(add<QTabWidget>("tab_1", {32, 20, 4261, 2072})),
      kdkc(new SettingsPage),
      jky(new RosterPage),
      by(new ReservePage),
      kc(new RoomNamePage(kdkc->settings())),
      cq(new DrawPage({*tab_1, *kdkc, *jky, *by, *kc}, dw_5, w_cqxs_dg)),
      x_g1(kdkc->unsaved_flag()),
      x_g2(jky->unsaved_flag()),
      x_g3(kc->unsaved_flag()),
      x_g4(by->unsaved_flag()) {
    tab_1->addTab(kdkc, "1、考点考场设置");
    tab_1->addTab(jky, "2、监考员名单");
    tab_1->addTab(by, "3、指定备用组(可以不设置)");
    tab_1->addTab(kc, "4、考场名称(可以不设置)");
    tab_1->addTab(cq, "5、现场抽签");
    tab_1->tabBar()->setFocusPolicy(Qt::StrongFocus);
    dw_5.set_trans_object(sqlca);
    wire_pages();

    setFixedSize(pixel_size(4325, 2176));
    centre_on_screen(this);
}

void MainWindow::wire_pages() {
    // Pieces combine as bits: RosterColumns | DrawPageSessions is 5, which renews the roster's
    // columns and rebuilds the draw page but leaves the reserve grid alone.
    const auto refresh = [this](int pieces) { return [this, pieces] { refresh_session_layout(pieces); }; };
    connect(kdkc, &EditingPage::saved, this, refresh(RosterColumns | ReserveColumns | DrawPageSessions));
    connect(kdkc, &EditingPage::reloaded, this, refresh(RosterColumns | DrawPageSessions));
    connect(jky, &EditingPage::saved, by, &EditingPage::drop_edits);
    connect(jky, &EditingPage::saved, this, refresh(DrawPageSessions));
    connect(jky, &EditingPage::reloaded, this, refresh(RosterColumns | DrawPageSessions));
    connect(by, &EditingPage::saved, cq, &DrawPage::show_all_groups);
    connect(by, &EditingPage::reloaded, this, refresh(ReserveColumns));
}

bool MainWindow::fill_pages() {
    // Read first, so that without a settings row no grid is retrieved.
    if (!kdkc->read_settings_row()) return false;
    for (GridWindow* grid : {&jky->grid(), &kc->grid(), &by->grid()}) grid->retrieve();
    refresh_session_layout(RosterColumns | ReserveColumns | DrawPageSessions);
    cq->show_stored_mode();
    return true;
}

void MainWindow::refresh_session_layout(int pieces) {
    if (pieces & RosterColumns) show_session_columns(jky->grid(), "cq#");
    if (pieces & ReserveColumns) show_session_columns(by->grid(), "by#");
    if (pieces & DrawPageSessions) cq->rebuild();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->setAccepted(may_close());
    // The program ends with the main window: the hall's display is no window to go on with alone.
    if (event->isAccepted()) w_cqxs_dg.close();
}

bool MainWindow::may_close() {
    const std::initializer_list<EditingPage*> pages{kdkc, jky, by, kc};
    // Each page must accept its text before any question is asked; the first that refuses keeps
    // the window open.
    if (!std::ranges::all_of(pages, &EditingPage::accept_text)) return false;

    const auto may_lose = [](const UnsavedFlag& unsaved, const QString& data) {
        return !unsaved || confirm(data + "没有保存，真的要关闭本窗口吗？");
    };
    return may_lose(x_g1, "考点考场设置") && may_lose(x_g2, "监考员名单") && may_lose(x_g3, "考场名称") &&
           may_lose(x_g4, "预设的备用组");
}

}  // namespace pavex
