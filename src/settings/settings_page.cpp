/*
 * Shows the site settings in a form and keeps the saved room counts in step with them. The counts
 * are loaded when read_settings_row has its row and again after each save, so an edit in the form
 * doesn't reach get_kc before it is committed.
 */
#include "settings/settings_page.h"

#include "forms/forms.h"
#include "settings/password_windows.h"
#include "state/messages.h"

namespace pavex {

SettingsPage::SettingsPage()
    : EditingPage("kdkc", "考点考场设置"), dw_1(add<FormWindow>("dw_1", {37, 28, 4169, 1712}, d_kdkc())) {
    QPushButton* pb_2 = add_button("pb_2", "刷新", {37, 1756, 379, 152}, "重新读取考点考场信息");
    QPushButton* pb_1 = add_button("pb_1", "保存", {443, 1756, 379, 152}, "保存考点考场信息");
    set_up_editing(dw_1, pb_2, pb_1);
    // Connected first, so that whoever else hears of the save finds the new counts.
    connect(this, &EditingPage::saved, this, [this] { load_room_counts(settings()); });

    const auto* pb_21 = add_button("pb_21", "修改开始抽签的密码", {992, 1756, 786, 152}, "修改开始抽签的密码");
    connect(pb_21, &QPushButton::clicked, this, [this] { PasswordChange(Lock::StartDraw, this).exec(); });
    const auto* pb_22 = add_button("pb_22", "修改清除抽签的密码", {1806, 1756, 786, 152}, "修改用于清除抽签结果的密码");
    connect(pb_22, &QPushButton::clicked, this, [this] { PasswordChange(Lock::ClearDraw, this).exec(); });
    add_exit_button("pb_3");
}

bool SettingsPage::read_settings_row() {
    if (!dw_1->retrieve()) return false;
    const int count = settings().row_count();
    if (count != 1) {
        if (count == 0) {
            settings().append_rows({new_site_settings()});
        } else {
            // With a count of 3, rows 2 to 3 go and row 1 stays, which is the row that settings()
            // promises.
            settings().delete_rows(2, count);
        }
        if (!succeeded(settings().save())) settings().discard_changes();
    }
    // The count is taken again because a failed save discards the changes, which can leave no row,
    // and load_room_counts reads row 1.
    if (settings().row_count() == 0) return false;
    load_room_counts(settings());
    return true;
}

}  // namespace pavex
