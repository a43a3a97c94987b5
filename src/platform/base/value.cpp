/*
 * Turns cell values into text and counts characters for length limits.
 */
#include "platform/base/value.h"

#include <algorithm>

namespace pavex {

QString Value::text() const {
    if (const auto* held = std::get_if<QString>(&content_)) return *held;
    if (const auto* held = std::get_if<int>(&content_)) return QString::number(*held);
    return {};
}

int character_count(const QString& text) {
    // Skipping the second half of each surrogate pair counts the pair once.
    return static_cast<int>(std::ranges::count_if(text, [](QChar unit) { return !unit.isLowSurrogate(); }));
}

}  // namespace pavex
