#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace pavex::files {

/// The text that the bytes stand for, or nothing if any of them is not valid in that encoding.
std::optional<QString> decode(QByteArrayView bytes, const char* encoding);

/// Whether the bytes are mainly Chinese in UTF-8, even if some are broken. Such bytes often pass as GB18030 too, and
/// would then come out as quite different characters.
bool is_chinese_utf8(QByteArrayView bytes);

}  // namespace pavex::files
