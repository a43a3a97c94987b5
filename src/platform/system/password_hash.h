#pragma once

#include <QString>
#include <optional>

namespace pavex {

/// A salted Argon2id hash of the password, as ASCII text without quotes; none if memory ran out.
std::optional<QString> hash_password(const QString& password);

/// Whether a stored text is such a hash.
bool is_password_hash(const QString& stored);

bool hash_matches(const QString& hash, const QString& password);

}  // namespace pavex
