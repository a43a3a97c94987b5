#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace pavex {

/// The rows that an expression reads. Rows count from 1.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int row_count() const = 0;
    virtual int column_index(std::string_view name) const = 0;
    virtual const Value& value_at(int row, int column) const = 0;
};

/// Where an expression is evaluated.
struct Place {
    int row = 0;
    int current_row = 0;
    int page = 0;
    int page_count = 0;
};

using Expression = std::function<Value(const Place&)>;

/// Parses an expression over the columns of `rows`, which must outlive it.
///
/// It is made of whole numbers, 'texts', column names, calls, `+` (joins texts), `=`, `>`, `>=` and `and`. A
/// comparison gives 1 or 0, and null if one side is null. Built in are `if`, `mod`, `getrow`, `currentrow`, `page`,
/// `pagecount`, `today`, `now`, and over all rows `count` and `sum`, which pass over nulls.
///
/// Expressions come from the program, never from outside, so a malformed one ends the program.
Expression parse_expression(std::string_view text, const RowSource& rows);

/// Whether a condition's value counts as true; null does not.
inline bool holds(const Value& condition) {
    return condition.number().value_or(0) != 0;
}

/// Lets expressions call a function of the program. Called without an argument, it gets null.
void define_function(const std::string& name, std::function<Value(const Value&)> function);

}  // namespace pavex
