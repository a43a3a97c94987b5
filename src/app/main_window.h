#pragma once

#include "platform/ui/window.h"
#include "results/draw_page.h"

namespace pavex {

/// w_main: builds the five pages, wires what one page's save or reload does to the others, and guards the closing.
class MainWindow : public Window {
public:
    MainWindow();

    /// Fills the pages from the connected database. False if it holds no settings row and none can be made.
    [[nodiscard]] bool fill_pages();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    /// The pieces of refresh_session_layout.
    enum Piece { RosterColumns = 1, ReserveColumns = 2, DrawPageSessions = 4 };

    void wire_pages();
    void refresh_session_layout(int pieces);
    bool may_close();

    DataStore dw_5;
    ResultDisplay w_cqxs_dg;
    QTabWidget* tab_1;
    SettingsPage* kdkc;
    RosterPage* jky;
    ReservePage* by;
    RoomNamePage* kc;
    DrawPage* cq;
    const UnsavedFlag& x_g1;
    const UnsavedFlag& x_g2;
    const UnsavedFlag& x_g3;
    const UnsavedFlag& x_g4;
};

}  // namespace pavex
