#pragma once

#include <QChar>
#include <QStringView>

namespace pavex {

/// A character of a text as a code point, with the number of UTF-16 units that it takes there.
struct CodePoint {
    char32_t value = 0;
    qsizetype size = 1;
};

/// The character that starts at `at` of `text`. A high surrogate followed by a low one is the character beyond the BMP
/// that the two stand for; a surrogate without its other half stands for itself and takes one unit, so that it never
/// swallows the character after it.
inline CodePoint code_point_at(QStringView text, qsizetype at) {
    const QChar unit = text[at];
    if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        return {QChar::surrogateToUcs4(unit, text[at + 1]), 2};
    }
    return {unit.unicode(), 1};
}

}  // namespace pavex
