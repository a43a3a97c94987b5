/*
 * Builds the windows that ask for a lock's password or change it. ask_password puts the lock's
 * number into cq_cc, the prompt reads it while it is being constructed, and a right entry replaces
 * it with password_accepted. Both windows send the entry through check_password and differ in what
 * confirm_entries does after that.
 */
#include "settings/password_windows.h"

#include "installation/installation.h"
#include "state/messages.h"

namespace pavex {
namespace {

constexpr int shortest_password = 6;

/// What the prompt leaves in `cq_cc` after the right password.
constexpr int password_accepted = 99;

// Only 1 gives StartDraw and any other number gives ClearDraw, so cq_cc must be set before the
// prompt is built.
Lock lock_asked_for() {
    return cq_cc == static_cast<int>(Lock::StartDraw) ? Lock::StartDraw : Lock::ClearDraw;
}

QString command_of(Lock lock) {
    return lock == Lock::StartDraw ? "开始抽签" : "清除抽签";
}

class PasswordPrompt : public PasswordWindow {
public:
    explicit PasswordPrompt(QWidget* owner)
        : PasswordWindow("w_ksmm", command_of(lock_asked_for()), 492, "请输入密码:", lock_asked_for(), owner) {
        add_buttons("确认", 236);
    }

private:
    void confirm_entries() override {
        if (!check_password("密码错误，请重新输入！")) return;
        // ask_password looks at cq_cc and not at the dialog's result, so this assignment is what
        // lets the caller go on.
        cq_cc = password_accepted;
        accept();
    }
};

}  // namespace

PasswordWindow::PasswordWindow(const char* name, const QString& title, int height, const QString& label, Lock lock,
                               QWidget* owner)
    : ResponseWindow(name, title, 1426, height, owner),
      lock_(lock),
      sle_1(add_password_field("sle_1", "st_1", label, 20)) {
    add_label("st_4", "初始密码为:" + initial_lock_password, {462, 120, 713, 76}, Align::Centre);
}

QLineEdit* PasswordWindow::add_password_field(const char* name, const char* label_name, const QString& label, int y) {
    add_label(label_name, label, {37, y + 12, 416, 76}, Align::Centre)->setFont(layout_font());
    auto* field = add<QLineEdit>(name, {466, y, 910, 96});
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(label);
    limit_input(field, longest_lock_password);
    return field;
}

void PasswordWindow::add_buttons(const char* confirm_text, int y) {
    QPushButton* pb_1 = add_button("pb_1", confirm_text, {119, y, 379, 144});
    pb_1->setDefault(true);
    // The pointer to the virtual method is resolved at the click, so each window runs its own
    // confirm_entries.
    connect(pb_1, &QPushButton::clicked, this, &PasswordWindow::confirm_entries);
    connect(add_button("pb_2", "返回", {905, y, 379, 144}), &QPushButton::clicked, this, &QDialog::reject);
}

// A caller must return at once on false, because after a database error the window has already
// been rejected. After a wrong entry it stays open for another try.
bool PasswordWindow::check_password(const QString& complaint) {
    const auto opens = password_opens(lock_, sle_1->text());
    if (!succeeded(opens)) {
        reject();
        return false;
    }
    if (!*opens) complain(complaint, sle_1);
    return *opens;
}

void PasswordWindow::done(int result) {
    ResponseWindow::done(result);
    // Closed right behind the database's error, the window would leave no window active, and keys would go nowhere.
    parentWidget()->window()->activateWindow();
}

void PasswordWindow::complain(const QString& complaint, QLineEdit* field) {
    information(complaint);
    field->setFocus();
    // The entry can't be read, so it is typed anew rather than corrected.
    field->selectAll();
}

PasswordChange::PasswordChange(Lock lock, QWidget* owner)
    : PasswordWindow(lock == Lock::StartDraw ? "w_xgmm" : "w_xgmm2", "修改" + command_of(lock) + "的密码", 736,
                     "原来的密码:", lock, owner),
      sle_2(add_password_field("sle_2", "st_2", "新密码:", 200)),
      sle_3(add_password_field("sle_3", "st_3", "确认新密码:", 324)) {
    set_colour(sle_2, QPalette::Text, Qt::blue);
    set_colour(sle_3, QPalette::Text, Qt::red);
    add_buttons("修改", 472);
}

// The two entries are compared before the length is checked: "abc" and "abd" bring the complaint
// about the difference, "abc" twice the one about the length. Outer spaces don't help to reach the
// minimum, so " 12345 " counts as five characters and is refused.
void PasswordChange::confirm_entries() {
    if (!check_password("原来的密码错误，请重新输入！")) return;
    const QString password = without_outer_spaces(sle_2->text());
    if (password != without_outer_spaces(sle_3->text())) return complain("两次输入的新密码不一致，请重新输入！", sle_2);
    if (character_count(password) < shortest_password) return complain("新密码不能少于6位！", sle_2);

    if (!succeeded(store_password(lock(), password))) return reject();
    information("修改成功！");
}

bool ask_password(Lock lock, QWidget* owner) {
    cq_cc = static_cast<int>(lock);
    PasswordPrompt(owner).exec();
    // The locks' numbers are 1 and 2, so a prompt left without the right password can't be taken
    // for an accepted one.
    return cq_cc == password_accepted;
}

}  // namespace pavex
