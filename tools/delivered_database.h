#pragma once

#include "installation/installation.h"

namespace pavex {

/// Writes the database of a new site into a folder, whole or not at all. An existing one is never overwritten.
Result<Done, QString> deliver_database(const QString& folder, const Installation& installation);

}  // namespace pavex
