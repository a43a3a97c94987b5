#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/grid_window.h"

namespace pavex {

/// A page of the main window.
class Page : public WithControls<QWidget> {
public:
    explicit Page(const char* name);

protected:
    void add_exit_button(const char* name);
};

/// Whether a page holds edits that are not saved. Its save button is enabled exactly while it does.
class UnsavedFlag {
public:
    /// `edits` is where the operator works: it takes the focus when the save button loses it by being disabled.
    void tie_to(QPushButton* save_button, QWidget* edits);
    void set(bool is_unsaved);
    explicit operator bool() const { return is_unsaved_; }

private:
    QPushButton* save_button_ = nullptr;
    QWidget* edits_ = nullptr;
    bool is_unsaved_ = false;
};

/// The item of a session list: "0-全部" for session 0, else such as "3-第3场".
QString session_item(int session);

/// The session of a session list's selected item; 0 stands for all sessions.
int chosen_session(const QComboBox& list);

/// Whether the pages offer a session. Only a saved room count of exactly 0 takes it away, so that a count left empty
/// or negative stays in sight.
bool is_offered(int session);

/// Shows a grid's columns of the offered sessions and hides the others. `pattern` names them, as in "cq#".
void show_session_columns(GridWindow& grid, const std::string& pattern);

}  // namespace pavex
