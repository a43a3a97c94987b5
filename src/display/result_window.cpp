#include "display/result_window.h"

#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>

#include "forms/forms.h"
#include "forms/sessions.h"
#include "platform/ui/report_view.h"
#include "platform/ui/window.h"
#include "reserves/room_names.h"
#include "state/messages.h"

namespace pavex {
namespace {

constexpr int usual_rows_per_column = 20;
constexpr int most_rows_per_column = 50;

/// The bottom margin that leaves an A4 page room for so many rows.
int bottom_margin_for(int rows_per_column) {
    return 2575 + (usual_rows_per_column - rows_per_column) * 88;
}

/// A display opens with a little more margin than its 20 rows need; they are 20 all the same.
constexpr int opening_bottom_margin = 2580;

Form display_form(int session, bool with_room_names) {
    if (session <= 0) return with_room_names ? d_cqxs_wz(sessions_with_rooms()) : d_cqxs(sessions_with_rooms());

    Form form = with_room_names ? d_cqxs_dg_wz(session) : d_cqxs_dg(session);
    form.print = {.margins = {.left = 0, .top = 0, .bottom = opening_bottom_margin},
                  .columns = with_room_names ? 4 : 5,
                  .column_width = with_room_names ? 1600 : 1295,
                  .preview = true};
    return form;
}

}  // namespace

class ResultWindow : public Window {
public:
    // Closing only hides the window: opening it again then costs no new window on the screen.
    ResultWindow() : Window("w_cqxs_dg", "监考员抽签结果") {
        st_2 = add_label("st_2", "每列显示", {50, 48, 306, 76});
        em_2 = add<EditMask>("em_2", {361, 32, 206, 108}, usual_rows_per_column, most_rows_per_column);
        connect(em_2, &EditMask::changed, this, &ResultWindow::apply_rows_per_column);
        connect(em_2, &EditMask::editingFinished, this, &ResultWindow::end_typing);
        st_3 = add_label("st_3", "行", {581, 48, 87, 76});

        pb_2 = add_button("pb_2", "返回", {4302, 12, 379, 144});
        pb_2->setFont(layout_font(Face::Song));
        connect(pb_2, &QPushButton::clicked, this, &QWidget::close);
        dw_1 = add<ReportView>("dw_1", {23, 172, 4658, 1672});

        setMinimumSize(pixel_size(4718, 1876 - title_bar_height));
        fill_screen();
    }

    ~ResultWindow() override {
        // The field ends its editing as it goes with the window's controls, when only the window's widget is left.
        disconnect(em_2, nullptr, this, nullptr);
    }

    /// Builds the display of a session, or of all for 0, afresh, as a newly made window would show it; false if the
    /// results could not be read.
    bool read_results(int session, const DataStore& room_name_rows) {
        session_ = session;
        for (QWidget* control : std::initializer_list<QWidget*>{st_2, em_2, st_3}) control->setHidden(session <= 0);
        const QSignalBlocker quiet(em_2);
        em_2->set_value(usual_rows_per_column);
        rows_in_force_ = usual_rows_per_column;
        DataStore& rows = dw_1->rows();
        rows.set_data_object(display_form(session, room_name_rows.row_count() > 0));
        rows.set_trans_object(sqlca);
        if (!succeeded(rows.retrieve())) return false;
        RoomNames(room_name_rows, RoomNames::Shown::InBrackets).fill_room_names(rows);
        dw_1->lay_out();
        dw_1->verticalScrollBar()->setValue(0);
        return true;
    }

    /// The session shown, 0 for all.
    int session() const { return session_; }

    /// Whether a group shown has a room or is a reserve: a session's display lists only those groups.
    bool shows_results() const {
        const DataStore& rows = dw_1->rows();
        if (session_ > 0) return rows.row_count() > 0;
        for (const int session : sessions) {
            const int column = rows.column_index(of_session("kc#", session));
            for (int row = 1; row <= rows.row_count(); ++row) {
                if (rows.value_at(row, column).number() >= no_room) return true;
            }
        }
        return false;
    }

    /// Shows the window where a newly made one would stand, with the focus on its first control.
    void show_afresh() {
        // Without a focus of its own, the window gives it on showing to the first control in the Tab order, as a new
        // one does; what had it when the window was hidden may be hidden itself by now.
        if (QWidget* focus = focusWidget()) focus->clearFocus();
        fill_screen();
        showMaximized();
        raise();
        activateWindow();
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override {
        dw_1->resize(size() - pixel_size(60, 200));
        pb_2->move(width() - qRound(pixels_across(416)), pb_2->y());
    }

    void keyPressEvent(QKeyEvent* event) override {
        // The page keys scroll the display wherever the focus is.
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
            static_cast<QObject*>(dw_1)->event(event);
        } else {
            Window::keyPressEvent(event);
        }
    }

private:
    void fill_screen() {
        // Where no window manager maximises it, the window fills the screen all the same.
        setWindowState(Qt::WindowNoState);
        setGeometry(screen()->availableGeometry());
    }

    void apply_rows_per_column() {
        // An empty field may still become a number as the operator goes on typing, and changes nothing until then. A
        // number above the range is taken as its top at once. A 0 is refused: the field shows the rows in force
        // again, chosen, so that the next digit takes their place.
        if (em_2->text().isEmpty()) return;
        if (em_2->value() > most_rows_per_column) return em_2->set_value(most_rows_per_column);
        if (em_2->value() < 1) {
            show_rows_in_force();
            return em_2->selectAll();
        }
        rows_in_force_ = em_2->value();
        dw_1->rows().form().print.margins.bottom = bottom_margin_for(rows_in_force_);
        dw_1->lay_out();
    }

    /// The field holds the number that the display is laid out for: the pages stay as they are.
    void show_rows_in_force() {
        const QSignalBlocker quiet(em_2);
        em_2->set_value(rows_in_force_);
    }

    /// Once the typing is over, an emptied field holds the number in force again.
    void end_typing() {
        if (em_2->text().isEmpty()) show_rows_in_force();
    }

    QLabel* st_2;
    EditMask* em_2;
    QLabel* st_3;
    QPushButton* pb_2;
    ReportView* dw_1;
    int rows_in_force_ = usual_rows_per_column;
    int session_ = 0;
};

ResultDisplay::~ResultDisplay() {
    delete window_;
}

void ResultDisplay::show(int session, const DataStore& room_name_rows) {
    if (!window_) window_ = new ResultWindow;
    cq_cc = session;
    if (read_or_close(session, room_name_rows)) window_->show_afresh();
}

void ResultDisplay::show_cleared(int first, const DataStore& room_name_rows) {
    if (!window_ || !window_->isVisible()) return;
    const int shown = window_->session();
    if (shown > 0 && shown < first) return;
    // The display stays behind the main window, where the operator reads that the clearing succeeded.
    if (read_or_close(shown, room_name_rows) && !window_->shows_results()) window_->close();
}

void ResultDisplay::close() {
    if (window_) window_->close();
}

/// Reads the display afresh; false, with the window closed, if the results could not be read.
bool ResultDisplay::read_or_close(int session, const DataStore& room_name_rows) {
    // An empty display would tell the hall that nothing has been drawn.
    if (window_->read_results(session, room_name_rows)) return true;
    window_->close();
    return false;
}

}  // namespace pavex
