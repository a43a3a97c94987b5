#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace pavex {

/// What a cell holds: nothing (null), a whole number or a text.
class Value {
public:
    Value() = default;
    Value(int number) : content_(number) {}
    Value(QString text) : content_(std::move(text)) {}
    Value(const char* text) : content_(QString::fromUtf8(text)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(content_); }
    bool is_text() const { return std::holds_alternative<QString>(content_); }

    /// The number, if the value is one.
    std::optional<int> number() const {
        const int* held = std::get_if<int>(&content_);
        return held ? std::optional(*held) : std::nullopt;
    }

    /// The value as people read it: a number in decimal digits, null as the empty text.
    QString text() const;

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, int, QString> content_;
};

/// The length of a text as people count it: a rare character that takes two UTF-16 units is one.
int character_count(const QString& text);

}  // namespace pavex
