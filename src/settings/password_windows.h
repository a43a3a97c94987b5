#pragma once

#include "platform/ui/window.h"
#include "settings/lock_passwords.h"

namespace pavex {

/// The password that a new database has for both locks; the password windows show it as a hint.
inline QString initial_lock_password;

/// What the prompt and the change windows share: the field for the password in force, the hint and the two buttons.
class PasswordWindow : public ResponseWindow {
protected:
    PasswordWindow(const char* name, const QString& title, int height, const QString& label, Lock lock, QWidget* owner);

    QLineEdit* add_password_field(const char* name, const char* label_name, const QString& label, int y);
    void add_buttons(const char* confirm_text, int y);

    /// Whether `sle_1` holds the password in force. If not, the operator has been told, with `complaint` or with the
    /// database's error, which also closes the window.
    bool check_password(const QString& complaint);
    static void complain(const QString& complaint, QLineEdit* field);

    /// What the default button does.
    virtual void confirm_entries() = 0;

    void done(int result) override;

    Lock lock() const { return lock_; }

private:
    Lock lock_;
    QLineEdit* sle_1;
};

/// w_xgmm and w_xgmm2: changes a lock's password.
class PasswordChange : public PasswordWindow {
public:
    PasswordChange(Lock lock, QWidget* owner);

private:
    void confirm_entries() override;

    QLineEdit* sle_2;
    QLineEdit* sle_3;
};

/// Asks for a lock's password in w_ksmm; true once the operator has typed it.
[[nodiscard]] bool ask_password(Lock lock, QWidget* owner);

}  // namespace pavex
