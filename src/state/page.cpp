/*
 * Supplies what the pages share: the exit button, the link between unsaved edits and the save
 * button, and the handling of sessions in lists and grids. A session list carries its numbers in
 * its text: session_item writes the number first and chosen_session reads it back.
 */
#include "state/page.h"

#include "forms/forms.h"
#include "state/globals.h"

namespace pavex {

Page::Page(const char* name) {
    setObjectName(name);
    setAutoFillBackground(true);
}

void Page::add_exit_button(const char* name) {
    const QPushButton* button = add_button(name, "退出", {3826, 1756, 379, 152}, "退出本系统");
    connect(button, &QPushButton::clicked, this, [this] { window()->close(); });
}

void UnsavedFlag::tie_to(QPushButton* save_button, QWidget* edits) {
    save_button_ = save_button;
    edits_ = edits;
    set(false);
}

// tie_to must have run before, as both widgets are used here.
void UnsavedFlag::set(bool is_unsaved) {
    is_unsaved_ = is_unsaved;
    // Left alone, the focus would pass on to the next button, where a press of Space would run it unasked.
    if (!is_unsaved && save_button_->window()->focusWidget() == save_button_) edits_->setFocus();
    save_button_->setEnabled(is_unsaved);
}

QString session_item(int session) {
    return QString::number(session) + '-' + (session == 0 ? "全部" : session_title(session));
}

int chosen_session(const QComboBox& list) {
    // One character is enough for sessions 0 to 9: "3-第3场" gives 3. An empty list gives 0.
    return list.currentText().left(1).toInt();
}

bool is_offered(int session) {
    return get_kc(session) != 0;
}

void show_session_columns(GridWindow& grid, const std::string& pattern) {
    for (const int session : sessions) {
        grid.set_column_width(of_session(pattern, session), is_offered(session) ? session_column_width : 0);
    }
}

}  // namespace pavex
