#include "platform/system/password_hash.h"

#include <array>

#include "platform/system/sodium_library.h"

namespace pavex {

std::optional<QString> hash_password(const QString& password) {
    start_sodium();
    const QByteArray bytes = password.toUtf8();
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (crypto_pwhash_str(hash.data(), bytes.constData(), bytes.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::nullopt;
    }
    return QString::fromLatin1(hash.data());
}

bool is_password_hash(const QString& stored) {
    // With the version, the prefix leaves no room for a hash within the 16 characters that can be typed.
    return stored.startsWith(crypto_pwhash_STRPREFIX "v=19$m=");
}

bool hash_matches(const QString& hash, const QString& password) {
    start_sodium();
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(hash.toLatin1().constData(), bytes.constData(), bytes.size()) == 0;
}

}  // namespace pavex
