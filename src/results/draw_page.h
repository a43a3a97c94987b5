#pragma once

#include "draw/start_draw.h"

namespace pavex {

/// Page cq: the draw, and the list, clearing, display, printing and export of its results.
class DrawPage : public Page {
public:
    /// `dw_5` is the buffer in which sheets are prepared for printing, `w_cqxs_dg` the display that shows the hall the
    /// results.
    DrawPage(const PreparedPages& pages, DataStore& dw_5, ResultDisplay& w_cqxs_dg);

    /// Reads the results anew and lists all groups, under "0-全部".
    void show_all_groups();
    /// Offers the sessions that have rooms, in the session list and as columns, and lists all groups.
    void rebuild();
    /// Shows the stored draw mode; once there is one, the list is locked.
    void show_stored_mode();

private:
    void add_choices();
    void add_commands();

    void choose_session();
    void filter_by(int session);
    void clear_results();
    void print_sheet();

    PreparedPages pages_;
    DataStore& dw_5;
    ResultDisplay& w_cqxs_dg;
    QComboBox* ddlb_2 = nullptr;
    QComboBox* ddlb_3 = nullptr;
    QLabel* st_kc = nullptr;
    QLabel* st_jky = nullptr;
    GridWindow* dw_3 = nullptr;
};

}  // namespace pavex
