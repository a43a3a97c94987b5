#include "platform/files/encodings.h"

#include <QStringDecoder>
#include <algorithm>

namespace pavex::files {

std::optional<QString> decode(QByteArrayView bytes, const char* encoding) {
    // Stateless, or a character that is cut off at the end would be held back without an error.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool is_chinese_utf8(QByteArrayView bytes) {
    const QString text = QString::fromUtf8(bytes);
    const auto chinese =
        std::count_if(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Han; });
    return chinese > text.count(QChar::ReplacementCharacter);
}

}  // namespace pavex::files
