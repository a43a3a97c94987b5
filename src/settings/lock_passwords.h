#pragma once

#include "platform/db/transaction.h"

namespace pavex {

/// The two commands that a password guards, under the numbers by which `cq_cc` hands them to the prompt.
enum class Lock { StartDraw = 1, ClearDraw = 2 };

/// A password without the spaces before and behind it, which never count.
QString without_outer_spaces(const QString& password);

/// Whether the typed text is the lock's stored password. None stored counts as the empty one.
DbResult<bool> password_opens(Lock lock, const QString& typed);

/// Stores a hash of the new password and commits; after a failure the old password holds.
DbResult<Done> store_password(Lock lock, const QString& password);

}  // namespace pavex
