#pragma once

#include <QComboBox>
#include <QLabel>
#include <QTabWidget>

#include "display/result_window.h"
#include "reserves/reserve_page.h"
#include "reserves/room_name_page.h"
#include "roster/roster_page.h"
#include "settings/settings_page.h"

namespace pavex {

/// The pages on which a draw is prepared.
struct PreparedPages {
    QTabWidget& tab_1;
    SettingsPage& kdkc;
    RosterPage& jky;
    ReservePage& by;
    RoomNamePage& kc;
};

/// What the start-draw command needs of the draw page.
struct DrawControls {
    GridWindow& dw_3;
    QComboBox& ddlb_2;  ///< the mode list
    QComboBox& ddlb_3;  ///< the session list
    QLabel& st_kc;      ///< the session's rooms
    QLabel& st_jky;     ///< the groups ticked for it
    /// The session list's handler: fills the two labels and lists the session's groups by number.
    std::function<void()> choose_session;
    ResultDisplay& w_cqxs_dg;
};

/// The command "开始抽签": checks that the chosen session can be drawn, asks for the password, draws, stores the
/// results with the mode, and shows them.
void start_draw(const PreparedPages& pages, const DrawControls& controls);

}  // namespace pavex
