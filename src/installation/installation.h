#pragma once

#include <QString>

#include "platform/base/result.h"

namespace pavex {

inline const QString database_file_name = QStringLiteral("pavex.mdb");

/// The password fields take no more characters than this.
constexpr int longest_lock_password = 16;

struct Installation {
    QString database_password;
    QString initial_lock_password;
};

/// The delivered settings, with those of an `installation.ini` in the folder laid over them. A file that is there but
/// can't be understood is an error, since a setting passed over could leave the database unencrypted. The error names
/// the line and never quotes it.
Result<Installation, QString> read_installation(const QString& folder);

}  // namespace pavex
