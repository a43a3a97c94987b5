/*
 * Carries out one draw, from the click to the display of the results. A chain of checks comes
 * first, then the choice of the rows that take part, then the password. After that the results of
 * the chosen mode go into the grid, are stored together with the mode and are shown. The counts
 * read midway through the checks are shared state, on which the later checks and the draw itself
 * rely. The session and the mode are fixed when the object is built.
 */
#include "draw/start_draw.h"

#include "draw/modes.h"
#include "draw/stored_results.h"
#include "settings/password_windows.h"
#include "state/messages.h"

namespace pavex {
namespace {

/// One click on the button. Every check that refuses has told the operator why. Nothing is written into the grid before
/// the password is given, so a refusal leaves nothing to take back.
class Draw {
public:
    // The grid is held by reference, so the draw writes into the very rows that the draw page
    // shows. The mode is the first character of the chosen list entry.
    Draw(const PreparedPages& pages, const DrawControls& controls)
        : pages_(pages),
          controls_(controls),
          grid_(controls.dw_3.rows()),
          session_(chosen_session(controls.ddlb_3)),
          mode_(controls.ddlb_2.currentText().left(1)) {}

    void run() {
        // The order matters, since && stops at the first refusal. The counts are 0 until
        // read_counts has run, and read_counts builds a column name from the session, so one must
        // have been chosen. The checks after it compare those counts.
        const bool may_draw = all_pages_saved() && session_is_chosen() && read_counts() && has_rooms() &&
                              has_enough_groups(j_ky - b_y) && earlier_session_is_drawn() && is_not_drawn_yet();
        if (!may_draw) return;
        const std::vector<int> rows = rows_in_the_draw();
        // Fewer rows than the counts promise are found only in a database that another program has written to.
        if (!has_enough_groups(static_cast<int>(rows.size()))) return;
        if (ask_password(Lock::StartDraw, &controls_.dw_3)) store_and_show(assign_rooms(rows));
    }

private:
    bool all_pages_saved() const {
        const std::pair<EditingPage&, QString> guards[] = {{pages_.kdkc, "考点考场设置"},
                                                           {pages_.jky, "监考员名单"},
                                                           {pages_.by, "指定的备用组"},
                                                           {pages_.kc, "考场名称"}};
        // Only the first unsaved page is reported and brought to the front; a further one is named
        // at the next attempt.
        for (const auto& [page, data] : guards) {
            if (!page.unsaved_flag()) continue;
            notice(data + "还没有保存，不能进行抽签！");
            pages_.tab_1.setCurrentWidget(&page);
            return false;
        }
        return true;
    }

    bool session_is_chosen() const {
        if (session_ != 0) return true;
        notice("请先选择需要抽签的场次！");
        controls_.ddlb_3.setFocus();
        return false;
    }

    bool read_counts() {
        // The grids show the stored data, unless reading one of them has failed since.
        for (GridWindow* grid : {&pages_.jky.grid(), &pages_.by.grid(), &controls_.dw_3}) {
            // A grid that is current is not read again. A failed read ends the draw, because
            // counts and rows would not match what is stored.
            if (!grid->rows().is_current() && !grid->retrieve()) return false;
        }
        // This must come after the grids are read and before the labels are: it fills both labels
        // and puts the session's groups in the order that mode 1 depends on.
        controls_.choose_session();
        k_c = controls_.st_kc.text().toInt();
        j_ky = controls_.st_jky.text().toInt();
        b_y = pages_.by.grid().rows().computed(of_session("by_#", session_)).number().value_or(0);
        kskch = pages_.kdkc.settings().get(1, "kskch").number().value_or(0);
        return true;
    }

    bool has_rooms() const {
        if (k_c < 1) return refuse("考场数=0，不需要抽签！");
        // The last room number must fit an int, because the draw adds up room numbers as int. The
        // sum is done in 64 bits so that it cannot overflow itself: 2147483647 with 2 rooms gives
        // 2147483648 and is refused.
        if (kskch >= 1 && std::in_range<int>(qint64{kskch} + k_c - 1)) return true;
        return refuse("起始考场号必须是大于0的整数且不能过大，不能进行抽签！", &pages_.kdkc);
    }

    // Used twice, first with the difference of the counts and then with the number of rows really
    // found. There may be more groups than rooms; those left over get no_room.
    bool has_enough_groups(int groups) const {
        if (groups >= k_c) return true;
        return refuse(QString("考场:%1个，监考员:%2组，指定备用(不参加抽签):%3组。\r"
                              "参加抽签的监考员数量不足，请为这一场考试勾选更多的监考员或减少指定的备用组！")
                          .arg(k_c)
                          .arg(j_ky)
                          .arg(b_y),
                      &pages_.jky);
    }

    bool earlier_session_is_drawn() const {
        // Sessions without rooms have nothing to draw and are passed over. If session 4 is chosen
        // and session 3 has 0 rooms, session 2 is the one that must be drawn. Reaching 0 means
        // that no earlier session has rooms.
        int earlier = session_ - 1;
        while (earlier > 0 && get_kc(earlier).value_or(0) < 1) --earlier;
        if (earlier == 0) return true;
        const auto results = get_cq(earlier);
        // A failed query also stops the draw, and is tested first so that no missing value is
        // read.
        return succeeded(results) && (*results > 0 || refuse("前面的考试还没有抽签，不能进行这一场的抽签。"));
    }

    bool is_not_drawn_yet() const {
        // Rows ticked as reserves do not count here; one row marked '0' with a result of 0 or more
        // is enough to refuse.
        if (grid_.find(of_session("by#='0' and kc#>=0", session_)) == 0) return true;
        return refuse("该场考试已经完成了抽签，如需重新抽签，请先清除该场的抽签结果。");
    }

    // The answer is always false, so a check can return it directly or put it behind ||.
    bool refuse(const QString& reason, QWidget* page_to_show = nullptr) const {
        stop_notice(reason);
        if (page_to_show) pages_.tab_1.setCurrentWidget(page_to_show);
        return false;
    }

    bool draws_in_group_order() const { return mode_ == "1"; }

    /// Of the listed rows, which are the session's groups in the order of their numbers, those that draw lots.
    std::vector<int> rows_in_the_draw() const {
        const std::string mark_column = of_session("by#", session_);
        const std::string result_column = of_session("kc#", session_);
        std::vector<int> rows;
        for (int row = 1; row <= grid_.row_count(); ++row) {
            const Value& mark = grid_.get(row, mark_column);
            const bool is_open = mark != ticked && grid_.get(row, result_column) == not_drawn;
            // Mode 1 goes by the mark alone. The other mode takes a row whose mark is anything but
            // ticked, provided its result is still not_drawn.
            if (draws_in_group_order() ? mark == unticked : is_open) rows.push_back(row);
        }
        return rows;
    }

    std::vector<EarlierRooms> earlier_rooms(const std::vector<int>& rows) const {
        // Each group gets one entry per earlier session, session 1 at index 0. For session 1 the
        // lists are empty, so no repeat can be found.
        std::vector<EarlierRooms> groups(rows.size(), EarlierRooms(session_ - 1));
        for (int earlier = 1; earlier < session_; ++earlier) {
            const int column = grid_.column_index(of_session("kc#", earlier));
            for (std::size_t group = 0; group < rows.size(); ++group) {
                groups[group][earlier - 1] = grid_.value_at(rows[group], column).number();
            }
        }
        return groups;
    }

    /// Writes the session's results into the grid and answers whether a group got a room that it had before.
    bool assign_rooms(const std::vector<int>& rows) {
        const std::vector<EarlierRooms> groups = earlier_rooms(rows);
        const Rooms rooms{.first = kskch, .count = k_c};
        // Mode 2 is given the number of places from the counts, mode 1 deals to every row it gets.
        const Assignment assignment = draws_in_group_order() ? draw_in_group_order(groups, rooms, system_rand)
                                                             : draw_each_room(groups, rooms, j_ky - b_y, system_rand);

        const std::string mark_column = of_session("by#", session_);
        const std::string result_column = of_session("kc#", session_);
        std::size_t group = 0;
        // One running index is enough because `rows` ascends; it relies on the grid being walked
        // from the top down. With rows {1, 3}, row 1 takes results[0] and row 3 takes results[1].
        // Row 2 gets no_room if it is a ticked reserve and otherwise keeps its value.
        grid_.set_each(result_column, [&](int row) -> Value {
            if (group < rows.size() && rows[group] == row) return assignment.results[group++];
            return grid_.get(row, mark_column) == ticked ? no_room : grid_.get(row, result_column);
        });
        return assignment.repeats_a_room;
    }

    void store_and_show(bool repeats_a_room) {
        if (!store_results(grid_, pages_.kdkc.settings(), mode_)) return notice("抽签失败!");
        // The mode is stored once for all sessions, so it can no longer be chosen here after a
        // draw has been stored.
        controls_.ddlb_2.setEnabled(false);
        // The results are already stored at this point; the notice only tells the operator that
        // clearing and drawing again is possible.
        if (repeats_a_room) notice("抽签成功，但存在重复的考场。系统允许清除本场抽签结果，重新抽签!");
        controls_.w_cqxs_dg.show(session_, pages_.kc.grid().rows());
    }

    const PreparedPages& pages_;
    const DrawControls& controls_;
    DataStore& grid_;
    const int session_;
    const QString mode_;
    int k_c = 0;    ///< rooms
    int j_ky = 0;   ///< groups ticked
    int b_y = 0;    ///< designated reserves
    int kskch = 0;  ///< first room number
};

}  // namespace

void start_draw(const PreparedPages& pages, const DrawControls& controls) {
    Draw(pages, controls).run();
}

}  // namespace pavex
