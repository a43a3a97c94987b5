#pragma once

#include "state/page.h"

namespace pavex {

/// A page whose edits stay in its DataWindow until they are saved: the one save and the one reload of all four.
class EditingPage : public Page {
    Q_OBJECT

public:
    const UnsavedFlag& unsaved_flag() const { return unsaved_; }

    /// Takes a value that is still being typed; false if it needs correcting first.
    [[nodiscard]] bool accept_text() { return data_window_->accept_text(); }

    /// Reads the page's rows anew without asking; its unsaved edits are gone.
    void drop_edits();

signals:
    /// The edits are committed.
    void saved();
    /// The rows were read anew while there were no edits.
    void reloaded();

protected:
    /// `locked_data` names what the page edits, for the refusal under the draw lock.
    EditingPage(const char* name, QString locked_data);

    void set_up_editing(DataWindow* data_window, QPushButton* reload_button, QPushButton* save_button);
    void mark_unsaved() { unsaved_.set(true); }

    /// A page's last word on its rows before they are written.
    virtual void prepare_save() {}

private:
    void save();
    void reload();

    QString locked_data_;
    DataWindow* data_window_ = nullptr;
    UnsavedFlag unsaved_;
};

}  // namespace pavex
