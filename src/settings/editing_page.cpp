/*
 * Runs the edit cycle that the settings pages share: a change in the DataWindow raises the unsaved
 * flag, and a save or dropped edits lower it. A derived page must call set_up_editing before it
 * uses anything else here, since that supplies the DataWindow and ties the flag to its widgets.
 */
#include "settings/editing_page.h"

#include "settings/draw_lock.h"
#include "state/messages.h"

namespace pavex {

EditingPage::EditingPage(const char* name, QString locked_data) : Page(name), locked_data_(std::move(locked_data)) {}

void EditingPage::set_up_editing(DataWindow* data_window, QPushButton* reload_button, QPushButton* save_button) {
    data_window_ = data_window;
    data_window->rows().set_trans_object(sqlca);
    unsaved_.tie_to(save_button, data_window);
    connect(data_window, &DataWindow::item_changed, this, &EditingPage::mark_unsaved);
    connect(reload_button, &QPushButton::clicked, this, &EditingPage::reload);
    connect(save_button, &QPushButton::clicked, this, &EditingPage::save);
}

void EditingPage::drop_edits() {
    data_window_->retrieve();
    unsaved_.set(false);
}

void EditingPage::save() {
    const auto is_locked = draw_lock_check();
    if (!succeeded(is_locked)) return;
    if (*is_locked) {
        notice("已经进行了抽签，不允许更改" + locked_data_ + "。如需修改，请先清除所有抽签结果。");
        return drop_edits();
    }

    // The order matters: a value still being typed must reach the rows before prepare_save adjusts
    // them, and the flag is down before anyone hears of the save.
    if (!accept_text()) return;
    prepare_save();
    if (!succeeded(data_window_->rows().save())) return;
    notice("保存成功!");
    unsaved_.set(false);
    emit saved();
}

void EditingPage::reload() {
    if (!unsaved_) {
        if (data_window_->retrieve()) emit reloaded();
    } else if (confirm("数据没有保存，确定要重新读入记录吗？")) {
        drop_edits();
    }
}

}  // namespace pavex
