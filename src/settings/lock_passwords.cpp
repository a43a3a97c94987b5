/*
 * Keeps one password for each lock in its own column of t_kdxx and checks or replaces it. Stored
 * and typed text both lose their outer spaces before they are compared, and a new password loses
 * them before it is hashed.
 */
#include "settings/lock_passwords.h"

#include "platform/system/password_hash.h"
#include "state/globals.h"

namespace pavex {
namespace {

std::string column_of(Lock lock) {
    return lock == Lock::StartDraw ? "cq_mm" : "qc_mm";
}

}  // namespace

// Strips only the plain space, so a tab or a full-width space still counts: " ab c " becomes "ab
// c".
QString without_outer_spaces(const QString& password) {
    QStringView inner = password;
    while (inner.startsWith(u' ')) inner = inner.sliced(1);
    while (inner.endsWith(u' ')) inner.chop(1);
    return inner.toString();
}

DbResult<bool> password_opens(Lock lock, const QString& typed) {
    const auto value = sqlca.select_value("select top 1 " + column_of(lock) + " from t_kdxx ");
    if (!value) return value.error();
    const QString stored = without_outer_spaces(value->text());
    const QString password = without_outer_spaces(typed);
    // A password that was put into the table as plain text still opens its lock.
    return is_password_hash(stored) ? hash_matches(stored, password) : stored == password;
}

DbResult<Done> store_password(Lock lock, const QString& password) {
    // Hashing comes first, so running out of memory leaves the table untouched.
    const auto hash = hash_password(without_outer_spaces(password));
    if (!hash) return DbError{-1, "内存不足，请关闭其他程序后重试。"};
    return sqlca.commit_after(sqlca.change("update t_kdxx set " + column_of(lock) + " = ? ", Record{*hash}));
}

}  // namespace pavex
